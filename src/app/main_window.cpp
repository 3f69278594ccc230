#include "app/main_window.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QTableView>

#include "app/forms.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "app/share_table_view.h"

namespace tarv::app {

namespace {

QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

using Op = std::function<void()> Operations::*;

// Control clicks and what they run.
constexpr std::array<std::pair<std::string_view, Op>, 11> kClicks{{
    {"按钮_登录", &Operations::openLoginWindow},
    {"按钮3", &Operations::openUserShareHome},
    {"按钮2", &Operations::openOwnDrive},
    {"开始获取", &Operations::startOrStopFetch},
    {"按钮5", &Operations::searchShares},
    {"开始转存", &Operations::startTransferRun},
    {"开始筛选", &Operations::filterFinishedRows},
    {"选择框2", &Operations::checkAllRows},
    {"按钮4", &Operations::askDonation},
    {"按钮6", &Operations::startUpdateCheck},
    {"按钮7", &Operations::openForumPage},
}};

// 菜单sss's entries, in the order of rowMenuEntries().
constexpr std::array<Op, 17> kMenu{
    &Operations::startTickedTransfer,
    &Operations::importUrls,
    &Operations::exportUrls,
    &Operations::clearRows,
    &Operations::askDonation,
    &Operations::openAuthorDrive,
    &Operations::openProductSite,
    &Operations::pasteLinks,
    &Operations::resumeTransferRun,
    &Operations::refetchLostPages,
    &Operations::undoRows,
    &Operations::openSettingsWindow,
    &Operations::exportExchangeLog,
    &Operations::showAbout,
    &Operations::startLinkCheck,
    &Operations::startTickedLinkCheck,
    &Operations::shareSavedFiles,
};

const ControlSpec& listSpec() {
    for (const ControlSpec& c : mainForm().controls)
        if (c.name == "超级列表框1") return c;
    return mainForm().controls.back();
}

constexpr int kStatusLineHeight = 26;
constexpr int kStatusBarWidth = 160;

}  // namespace

MainWindow::MainWindow(const Operations& ops, platform::ShareList& rows, const QString& caption,
                       const QString& forumCaption, QWidget* parent)
    : QWidget(parent), ops_(ops) {
    buildForm(this, mainForm(), [&](const ControlSpec&, QWidget* p) { return createList(rows, p); });
    setWindowTitle(caption);
    // The status line goes under the list, which keeps its place and size.
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("进度条_状态"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(true);
    statusBar_ = bar;
    auto* words = new QLabel(this);
    words->setObjectName(QStringLiteral("标签_状态"));
    words->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusText_ = words;
    resize(width(), height() + kStatusLineHeight);
    setMinimumSize(size());
    findChild<QAbstractButton*>(QStringLiteral("按钮7"))->setText(forumCaption);

    auto* uk = findChild<QLineEdit*>(QStringLiteral("编辑框_百度云ID"));
    uk->setMaxLength(12);
    uk->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]*")), uk));

    menu_ = new QMenu(q("菜单sss"), this);
    menu_->setObjectName(QStringLiteral("菜单sss"));
    const auto entries = rowMenuEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Op op = kMenu[i];
        connect(menu_->addAction(q(entries[i])), &QAction::triggered, this, [this, op] { run(ops_.*op); });
    }
    wire();
    run(ops_.onMainCreated);
}

QWidget* MainWindow::createList(platform::ShareList& rows, QWidget* parent) {
    list_ = new ShareTableView(parent);
    model_ = new ShareListModel(rows, this);
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // One fixed row height: the view never measures rows, so 100,000 of them stay cheap.
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = list_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const auto columns = shareListColumns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        header->resizeSection(static_cast<int>(i), columns[i].width);
    return list_;
}

void MainWindow::wire() {
    for (const auto& [name, op] : kClicks) {
        auto* button = findChild<QAbstractButton*>(q(name));
        connect(button, &QAbstractButton::clicked, this, [this, op = op] { run(ops_.*op); });
    }
    idLabel_ = findChild<QWidget*>(QStringLiteral("标签1"));
    idLabel_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    // Anywhere in the list, rows or none: import and paste are how an empty list fills.
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showRowMenu(list_->viewport()->mapToGlobal(pos)); });
    auto* paste = new QShortcut(QKeySequence::Paste, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(paste, &QShortcut::activated, this, [this] { run(ops_.pasteLinks); });
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (ops_.onShareListHeaderClick) ops_.onShareListHeaderClick(column);
    });

    // The list's own keys work on the rows the user selected, named by id.
    const auto onSelected = [this](const std::function<void(const std::vector<platform::RowId>&)>& op) {
        if (op) op(selectedIds());
    };
    auto* tick = new QShortcut(QKeySequence(Qt::Key_Space), list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(tick, &QShortcut::activated, this, [this, onSelected] { onSelected(ops_.tickRows); });
    auto* remove = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this, onSelected] { onSelected(ops_.deleteRows); });
    // The whole window's: in an edit box its own undo takes Ctrl+Z first.
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, [this] { run(ops_.undoRows); });
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, [this] { run(ops_.openSettingsWindow); });
    connect(list_, &ShareTableView::textFilesDropped, this, [this](const QStringList& files) {
        if (!ops_.importDroppedFiles) return;
        std::vector<std::string> paths;
        for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
        ops_.importDroppedFiles(std::move(paths));
    });

    connect(findChild<QLineEdit*>(QStringLiteral("编辑框_百度云ID")), &QLineEdit::returnPressed, this,
            [this] { run(ops_.startFetchFromIdBox); });
    auto* search = findChild<QAbstractButton*>(QStringLiteral("按钮5"));
    // While the pages of a search are read its button is disabled, and so is Enter.
    connect(findChild<QLineEdit*>(QStringLiteral("编辑框_关键词")), &QLineEdit::returnPressed, this,
            [this, search] {
                if (search->isEnabled()) run(ops_.searchShares);
            });
}

std::vector<platform::RowId> MainWindow::selectedIds() const {
    std::vector<platform::RowId> ids;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        if (const platform::RowId id = model_->idAt(index.row())) ids.push_back(id);
    return ids;
}

QTableView* MainWindow::list() const {
    return list_;
}

void MainWindow::showRowMenu(const QPoint& at) {
    menu_->popup(at);
}

platform::QtUi::ListHooks MainWindow::listHooks() {
    // Each first brings the model up to the store, so row numbers mean the same on both sides.
    return {
        [this] {
            model_->catchUp();
            const QModelIndex current = list_->currentIndex();
            return current.isValid() ? current.row() : -1;
        },
        [this](int row) {
            model_->catchUp();
            if (row >= 0 && row < model_->rowCount())
                list_->selectRow(row);
            else
                list_->clearSelection();
        },
        [this](int row) {
            model_->catchUp();
            if (row < 0 || row >= model_->rowCount()) return;
            // Rows the catch-up has just inserted are not in the scroll range until the view's
            // delayed layout runs; lay out now so the scroll is not clamped to the old range.
            list_->layOutNow();
            list_->scrollTo(model_->index(row, 0));
        },
        [this](int) {
            model_->catchUp();
            list_->followNewestRows();
        },
    };
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    run(ops_.onMainDestroyed);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The list takes whatever the window grows by; the rows of controls above stay put.
    const ControlSpec& c = listSpec();
    const QSize grown = size() - minimumSize();
    list_->setGeometry(c.left, c.top, c.width + grown.width(), c.height + grown.height());
    const int top = list_->geometry().bottom() + 3;
    statusBar_->setGeometry(c.left, top, kStatusBarWidth, kStatusLineHeight - 5);
    statusText_->setGeometry(c.left + kStatusBarWidth + 8, top, list_->width() - kStatusBarWidth - 8,
                             kStatusLineHeight - 5);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A press on empty space below the rows takes the highlight away, so a double-click
    // there finds no current row and opens nothing rather than the last row clicked.
    if (event->type() == QEvent::MouseButtonPress && watched == list_->viewport() &&
        !list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isValid())
        list_->selectionModel()->clear();
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == idLabel_)
            run(ops_.openUserShareHome);
        else if (watched == list_->viewport())
            run(ops_.openRowLink);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarv::app
