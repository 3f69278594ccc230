// The four windows as their forms give them, and every event reaching its operation.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "app/context.h"
#include "app/dialogs.h"
#include "app/login_browser.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "app/start_up.h"
#include "app/windows.h"
#include "net/cookie_store.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "text/encoding.h"

using namespace tarv;
using platform::Window;

namespace {

// A control as the user sees it: where it is, what it says, what kind it is.
struct Expected {
    // The objectName that checkForm looks up with findChild, so it has to be unique among the
    // window's descendants to pick out one control.
    const char* name;
    // Tested with inherits, so a base class passes too: the login window's browser is listed as a
    // plain QWidget.
    const char* kind;  // class name
    // The exact text shownText should give; "*" skips the comparison, for controls whose text
    // depends on settings or that have no simple text.
    const char* text;
    const char* parent;  // objectName of the parent; "" for the window
    // Relative to the parent widget, as QWidget::geometry is, not to the window.
    int left, top, width, height;
};

// The literals hold Chinese text in UTF-8, so they are decoded explicitly before being compared
// with a QString.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Tries the widget kinds one after another. QAbstractButton covers both push buttons and check
// boxes, and a kind with no branch, such as QProgressBar or a bare QFrame, gives an empty string,
// which is why those controls are listed with "".
QString shownText(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    // A label showing a picture counts as having no text.
    if (auto* l = qobject_cast<QLabel*>(w)) return l->pixmap().isNull() ? l->text() : QString();
    return {};
}

// Looks up each listed control and checks kind, place, parent and text. The QtTest macros return
// from the function they stand in, so the first mismatch ends this walk while the calling test
// goes on to its next line. The order of the list does not matter, and controls the window has
// beyond the list are not noticed.
void checkForm(QWidget* window, const std::vector<Expected>& controls) {
    for (const Expected& e : controls) {
        auto* w = window->findChild<QWidget*>(u(e.name));
        QVERIFY2(w, e.name);
        QVERIFY2(w->inherits(e.kind), e.name);
        QCOMPARE(w->geometry(), QRect(e.left, e.top, e.width, e.height));
        const QString parent = w->parentWidget() == window ? QString() : w->parentWidget()->objectName();
        QCOMPARE(parent, u(e.parent));
        // The string_view makes this compare characters; two const char pointers would compare
        // addresses.
        if (std::string_view(e.text) != "*") QCOMPARE(shownText(w), u(e.text));
        // isEnabled is also false when an ancestor is disabled, so this covers the group boxes
        // around a control.
        QVERIFY2(w->isEnabled(), e.name);
    }
}

// An Operations whose every entry records its name.
struct Recorder {
    // Names in the order the operations ran. Header clicks are not logged here but in
    // headerColumns.
    std::vector<std::string> calls;
    std::vector<int> headerColumns;
    // The callbacks stored here capture this, so a Recorder must not be copied or moved and has to
    // outlive whatever holds them. The tests declare it before the window, which makes it the
    // later one to be destroyed.
    app::Operations ops;

    Recorder() {
        // Pairs each operation that takes no argument with its name through a pointer to member,
        // so one loop can fill them all. An operation that takes arguments cannot go in this table
        // and gets its own lambda below.
        const std::pair<const char*, std::function<void()> app::Operations::*> entries[] = {
            {"onMainDestroyed", &app::Operations::onMainDestroyed},
            {"openLoginWindow", &app::Operations::openLoginWindow},
            {"openUserShareHome", &app::Operations::openUserShareHome},
            {"openOwnDrive", &app::Operations::openOwnDrive},
            {"startOrStopFetch", &app::Operations::startOrStopFetch},
            {"searchShares", &app::Operations::searchShares},
            {"startTransferRun", &app::Operations::startTransferRun},
            {"filterFinishedRows", &app::Operations::filterFinishedRows},
            {"checkAllRows", &app::Operations::checkAllRows},
            {"openRowLink", &app::Operations::openRowLink},
            {"startTickedTransfer", &app::Operations::startTickedTransfer},
            {"importUrls", &app::Operations::importUrls},
            {"exportUrls", &app::Operations::exportUrls},
            {"clearRows", &app::Operations::clearRows},
            {"askDonation", &app::Operations::askDonation},
            {"openAuthorDrive", &app::Operations::openAuthorDrive},
            {"openProductSite", &app::Operations::openProductSite},
            {"pasteLinks", &app::Operations::pasteLinks},
            {"resumeTransferRun", &app::Operations::resumeTransferRun},
            {"refetchLostPages", &app::Operations::refetchLostPages},
            {"undoRows", &app::Operations::undoRows},
            {"openSettingsWindow", &app::Operations::openSettingsWindow},
            {"exportExchangeLog", &app::Operations::exportExchangeLog},
            {"showAbout", &app::Operations::showAbout},
            {"startLinkCheck", &app::Operations::startLinkCheck},
            {"startTickedLinkCheck", &app::Operations::startTickedLinkCheck},
            {"shareSavedFiles", &app::Operations::shareSavedFiles},
            {"startFetchFromIdBox", &app::Operations::startFetchFromIdBox},
            {"openForumPage", &app::Operations::openForumPage},
            {"startUpdateCheck", &app::Operations::startUpdateCheck},
            {"confirmLogin", &app::Operations::confirmLogin},
            {"runUpdate", &app::Operations::runUpdate},
            {"finishUpdate", &app::Operations::finishUpdate},
            {"closeUpdateWindow", &app::Operations::closeUpdateWindow},
            {"onMainCreated", &app::Operations::onMainCreated},
        };
        // The name is copied into the lambda as a std::string, so the callback does not depend on
        // the table, which is gone once the constructor returns.
        for (const auto& [name, member] : entries)
            ops.*member = [this, n = std::string(name)] { calls.push_back(n); };
        ops.onShareListHeaderClick = [this](int column) { headerColumns.push_back(column); };
        // The comma joins both steps into one statement: the name goes into the log and the ids
        // replace those of the previous call.
        ops.tickRows = [this](const std::vector<platform::RowId>& ids) {
            calls.push_back("tickRows"), rowIds = ids;
        };
        ops.deleteRows = [this](const std::vector<platform::RowId>& ids) {
            calls.push_back("deleteRows"), rowIds = ids;
        };
        ops.importDroppedFiles = [this](std::vector<std::string> paths) {
            calls.push_back("importDroppedFiles"), dropped = std::move(paths);
        };
    }
    // Ids from the latest tickRows or deleteRows call, whichever came last; takeLast leaves them
    // in place, so a test can read the name first and the ids after it.
    std::vector<platform::RowId> rowIds;
    std::vector<std::string> dropped;
    // Returns the newest name and empties the whole log, so each check starts afresh. With nothing
    // logged it returns an empty string, which fails a comparison with any operation's name.
    // Earlier entries are dropped unread, so a test for "nothing ran" looks at calls itself.
    std::string takeLast() {
        if (calls.empty()) return {};
        std::string last = calls.back();
        calls.clear();
        return last;
    }
};

// QtTest runs each private slot as one test. The slots build their own windows, row lists and
// recorders, so they do not depend on each other's order; the one object they share is settings.
// Q_OBJECT in a .cpp file is what makes the .moc include at the end necessary.
class WindowsTest final : public QObject {
    Q_OBJECT

  private:
    // Left at its defaults by the tests, which make a local Settings whenever they need a value
    // changed. It lives as long as the test object, so windows may refer to it throughout a slot.
    platform::Settings settings;

    // Builds and shows the window over the caller's recorder and rows, both of which must outlive
    // it. By the time this returns, onMainCreated is already in the log, so a test that goes on to
    // check the log clears it first. The last argument turns up as the text of 按钮7.
    std::unique_ptr<app::MainWindow> mainWindow(Recorder& r, platform::ShareList& rows) {
        auto w = std::make_unique<app::MainWindow>(r.ops, rows, u("Tarvororav credit"), u("论坛"));
        w->show();
        return w;
    }

  private slots:
    void mainWindowMatchesItsForm() {
        Recorder r;
        platform::ShareList rows;
        auto w = mainWindow(r, rows);
        // Compares the whole log, so this also fails if showing the window runs a second operation
        // or the same one twice.
        QCOMPARE(r.calls, std::vector<std::string>{"onMainCreated"});
        // The form's size, and the status line under the list.
        QCOMPARE(w->size(), QSize(1028 - 8, 580 - 31 + 26));
        QCOMPARE(w->windowTitle(), u("Tarvororav credit"));
        // The positions are in window coordinates, since every control here sits directly on the
        // window. The list ends at 125 + 423 = 548, inside the form's own 580 - 31 = 549, so the
        // 26 added for the status line lie wholly below it.
        checkForm(w.get(), {
                               {"按钮_登录", "QPushButton", "百度登录", "", 8, 10, 80, 32},
                               {"标签1", "QLabel", "百度云ID:", "", 95, 9, 57, 32},
                               {"编辑框_百度云ID", "QLineEdit", "", "", 155, 10, 88, 32},
                               {"开始获取", "QPushButton", "开始获取", "", 248, 9, 149, 32},
                               {"标签3", "QLabel", "保存路径：", "", 406, 14, 56, 24},
                               {"编辑框_转存路径", "QLineEdit", "", "", 466, 10, 142, 29},
                               {"开始转存", "QPushButton", "开始转存", "", 619, 8, 189, 32},
                               {"开始筛选", "QPushButton", "筛选出转存错误", "", 816, 8, 192, 32},
                               {"选择框1", "QCheckBox", "排序", "", 16, 55, 48, 24},
                               {"选择框2", "QCheckBox", "全选", "", 72, 55, 48, 24},
                               {"按钮3", "QPushButton", "打开百度云主页", "", 128, 48, 104, 32},
                               {"标签7", "QLabel", "关键词", "", 247, 61, 36, 24},
                               {"编辑框_关键词", "QLineEdit", "", "", 296, 58, 128, 32},
                               {"标签8", "QLabel", "获取页", "", 430, 63, 37, 24},
                               {"编辑框_获取页", "QLineEdit", "5", "", 478, 57, 24, 32},
                               {"按钮5", "QPushButton", "网盘搜索", "", 509, 57, 91, 32},
                               {"按钮2", "QPushButton", "查看自己的网盘", "", 616, 56, 128, 32},
                               {"按钮4", "QPushButton", "请作者喝瓶饮料", "", 752, 56, 112, 32},
                               {"按钮6", "QPushButton", "检测最新", "", 879, 56, 128, 32},
                               {"标签2", "QLabel", "获取间隔：", "", 16, 97, 56, 24},
                               {"编辑框_间隔", "QLineEdit", "0", "", 80, 98, 32, 20},
                               {"标签4", "QLabel", "线程数：", "", 126, 96, 42, 24},
                               {"编辑框_线程", "QLineEdit", "10", "", 174, 98, 45, 20},
                               {"标签6", "QLabel", "获取开始：", "", 233, 97, 56, 24},
                               {"编辑框_获取开始", "QLineEdit", "0", "", 297, 99, 32, 20},
                               {"标签5", "QLabel", "转存开始：", "", 343, 97, 56, 24},
                               {"编辑框_转存开始", "QLineEdit", "0", "", 403, 98, 32, 20},
                               {"按钮7", "QPushButton", "论坛", "", 445, 96, 563, 24},
                               {"超级列表框1", "QTableView", "*", "", 5, 125, 1013, 423},
                           });
        // The first window: nothing ticked, an empty list, no menu bar.
        QVERIFY(!w->findChild<QCheckBox*>(u("选择框1"))->isChecked());
        QVERIFY(!w->findChild<QCheckBox*>(u("选择框2"))->isChecked());
        QCOMPARE(w->model()->rowCount(), 0);
        QVERIFY(!w->findChild<QMenu*>(u("菜单sss"))->isVisible());

        // The widths add up to 50 + 200 + 150 + 450 + 150 = 1000, just under the list's 1013. The
        // header clicks in everyControlReachesItsOperation count on every column being in view.
        const QHeaderView* header = w->list()->horizontalHeader();
        const std::pair<const char*, int> columns[] = {
            {"反选", 50}, {"文件名", 200}, {"分享时间", 150}, {"文件URL", 450}, {"转存状态", 150}};
        // Checked before the loop, which indexes exactly five expected columns.
        QCOMPARE(w->model()->columnCount(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w->model()->headerData(i, Qt::Horizontal).toString(), u(columns[i].first));
            QCOMPARE(header->sectionSize(i), columns[i].second);
        }
    }

    // The credit follows the name after one space, and an empty credit leaves no trailing space.
    // With an address as second argument the caption only has to contain the marker word, so its
    // remaining wording is free to change.
    void captionOfTheMainWindow() {
        platform::Settings s;
        QCOMPARE(app::mainCaption(s), u("Tarvororav"));
        s.authorCredit = "论坛 @作者";
        QCOMPARE(app::mainCaption(s), u("Tarvororav 论坛 @作者"));
        QVERIFY(app::mainCaption(s, "http://127.0.0.1:9").contains(u("演示")));
    }

    void userIdBoxTakesDigitsAndMinusUpToTwelve() {
        Recorder r;
        platform::ShareList rows;
        auto w = mainWindow(r, rows);
        auto* box = w->findChild<QLineEdit*>(u("编辑框_百度云ID"));
        box->setFocus();
        // keyClicks sends one key at a time, so each refused letter is dropped on its own and the
        // rest go in: 12ab-3 leaves 12-3.
        QTest::keyClicks(box, u("12ab-3"));
        QCOMPARE(box->text(), u("12-3"));
        // The box already holds 4 characters, so only 8 of these 12 digits fit: 12-3 plus 45678901
        // makes 12-345678901.
        QTest::keyClicks(box, u("456789012345"));
        QCOMPARE(box->text(), u("12-345678901"));
        // A full box must still accept editing keys, not only refuse more input.
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), u("12-34567890"));
    }

    void everyControlReachesItsOperation() {
        Recorder r;
        platform::ShareList rows;
        auto w = mainWindow(r, rows);
        // Drops the onMainCreated entry that showing the window left behind.
        r.calls.clear();
        const std::pair<const char*, const char*> clicks[] = {
            {"按钮_登录", "openLoginWindow"},   {"按钮3", "openUserShareHome"},
            {"按钮2", "openOwnDrive"},          {"开始获取", "startOrStopFetch"},
            {"按钮5", "searchShares"},          {"开始转存", "startTransferRun"},
            {"开始筛选", "filterFinishedRows"}, {"选择框2", "checkAllRows"},
            {"按钮4", "askDonation"},           {"按钮6", "startUpdateCheck"},
            {"按钮7", "openForumPage"},
        };
        // takeLast empties the log after each click, so an operation cannot pass on the strength
        // of an earlier control's click. The names also tell near neighbours apart, such as 按钮3
        // and 按钮2, which open different pages.
        for (const auto& [control, op] : clicks) {
            auto* b = w->findChild<QAbstractButton*>(u(control));
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            QCOMPARE(r.takeLast(), std::string(op));
        }
        QVERIFY(w->findChild<QCheckBox*>(u("选择框2"))
                    ->isChecked());  // checkAllRows reads the state after the click

        auto* label = w->findChild<QLabel*>(u("标签1"));
        QTest::mouseDClick(label, Qt::LeftButton, {}, label->rect().center());
        QCOMPARE(r.takeLast(), std::string("openUserShareHome"));
        // Nothing else has a handler: a click on a label or an edit box runs nothing.
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        // This box ticks like 选择框2 beside it, but unlike that one it runs no operation.
        QTest::mouseClick(w->findChild<QCheckBox*>(u("选择框1")), Qt::LeftButton);
        QVERIFY(r.calls.empty());

        rows.append({"", "a", "", "https://pan.example/s/1", ""});
        // Brings the model level with the row list before the next line asks where the row is
        // drawn. Without a row the index would be invalid, its rectangle empty, and the
        // double-click would miss.
        w->model()->catchUp();
        const QRect cell = w->list()->visualRect(w->model()->index(0, 1));
        // Item views receive mouse events on their viewport, and visualRect is in viewport
        // coordinates, so the event goes there and not to the table itself.
        QTest::mouseDClick(w->list()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(r.takeLast(), std::string("openRowLink"));

        for (int column = 0; column < 5; ++column) {
            QHeaderView* header = w->list()->horizontalHeader();
            // Aims at the middle of the section, away from the edges, where a press would start a
            // resize instead of a click. Column 3 starts at 50 + 200 + 150 = 400 and is 450 wide,
            // so its click lands at 625.
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        }
        // The exact list shows that each click reported its own column once and in order.
        QCOMPARE(r.headerColumns, (std::vector<int>{0, 1, 2, 3, 4}));

        w->close();
        QCOMPARE(r.takeLast(), std::string("onMainDestroyed"));
    }

    void aClickBelowTheRowsLeavesNoCurrentRow() {
        // As in the list the forms were made for: a click on empty space takes the
        // highlight away, so a double-click there opens no row's link.
        Recorder r;
        platform::ShareList rows;
        auto w = mainWindow(r, rows);
        rows.append({"", "a", "", "https://pan.example/s/1", ""});
        w->model()->catchUp();
        const auto hooks = w->listHooks();
        // Makes row 0 current first, so that the -1 further down must come from the second click
        // and not from a list that never had a current row.
        QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {},
                          w->list()->visualRect(w->model()->index(0, 1)).center());
        QCOMPARE(hooks.currentRow(), 0);
        // One row ends far above y = 300, while the list is 423 high, so this point is inside the
        // viewport but on no row.
        QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {}, QPoint(100, 300));
        QCOMPARE(hooks.currentRow(), -1);
        // The current index and the selection are separate in Qt; both have to be gone for the
        // highlight to disappear.
        QVERIFY(w->list()->selectionModel()->selectedIndexes().isEmpty());
    }

    void rowMenuHasItsEntriesInOrder() {
        Recorder r;
        platform::ShareList rows;
        auto w = mainWindow(r, rows);
        r.calls.clear();
        QMenu* menu = w->rowMenu();
        QCOMPARE(menu->objectName(), u("菜单sss"));
        const std::pair<const char*, const char*> entries[] = {
            {"转存选中文件到我的网盘", "startTickedTransfer"},
            {"导入URL", "importUrls"},
            {"导出URL", "exportUrls"},
            {"清空所有", "clearRows"},
            {"打赏作者", "askDonation"},
            {"作者网盘", "openAuthorDrive"},
            {"意见反馈", "openProductSite"},
            {"粘贴链接", "pasteLinks"},
            {"继续上次转存", "resumeTransferRun"},
            {"重新获取未取到的页", "refetchLostPages"},
            {"撤销", "undoRows"},
            {"设置", "openSettingsWindow"},
            {"导出诊断日志", "exportExchangeLog"},
            {"关于", "showAbout"},
            {"检测链接", "startLinkCheck"},
            {"检测选中链接", "startTickedLinkCheck"},
            {"分享保存路径中的文件", "shareSavedFiles"},
        };
        const QList<QAction*> actions = menu->actions();
        // Keeps the loop below within entries. The cast is there because QCOMPARE wants both sides
        // of the same type.
        QCOMPARE(actions.size(), qsizetype(std::size(entries)));
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions[i]->text(), u(entries[i].first));
            QVERIFY(actions[i]->isEnabled() && actions[i]->isVisible() && !actions[i]->isChecked());
            // The entries carry no shortcut of their own, even where a key does the same work:
            // Ctrl+Z in the list runs undoRows, as 撤销 does, but in an edit box it must stay the
            // box's own undo.
            QVERIFY(actions[i]->shortcut().isEmpty());
            // trigger runs the action without the menu being open, so no popup gets in the way of
            // the loop.
            actions[i]->trigger();
            QCOMPARE(r.takeLast(), std::string(entries[i].second));
        }
    }

    // The keys people expect, and a drop of text files, reach their operations; a key that an
    // edit box has a use for stays the box's.
    void keysAndDropsReachTheirOperations() {
        Recorder r;
        platform::ShareList rows;
        auto w = mainWindow(r, rows);
        w->activateWindow();
        // Keyboard focus only takes effect in the active window, and activation arrives
        // asynchronously; hasFocus further down would otherwise fail.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        for (int i = 0; i < 5; ++i)
            rows.append({"", "t" + std::to_string(i), "", "https://pan.example/s/1", ""});
        w->model()->catchUp();
        r.calls.clear();

        auto* uk = w->findChild<QLineEdit*>(u("编辑框_百度云ID"));
        uk->setFocus();
        // Return is the main key and Enter the keypad's. The two boxes are tested with one each,
        // so neither key may be left out of the handling.
        QTest::keyClick(uk, Qt::Key_Return);
        QCOMPARE(r.takeLast(), std::string("startFetchFromIdBox"));
        auto* keyword = w->findChild<QLineEdit*>(u("编辑框_关键词"));
        keyword->setFocus();
        QTest::keyClick(keyword, Qt::Key_Enter);
        QCOMPARE(r.takeLast(), std::string("searchShares"));
        // While a search reads its pages 按钮5 is disabled: Enter waits as the button does.
        w->findChild<QAbstractButton*>(u("按钮5"))->setEnabled(false);
        QTest::keyClick(keyword, Qt::Key_Return);
        QVERIFY(r.calls.empty());
        // Letters typed in a row form a single undo step in a QLineEdit, so one Ctrl+Z takes away
        // both and leaves the box empty.
        QTest::keyClicks(keyword, u("dy"));
        QTest::keyClick(keyword, Qt::Key_Z, Qt::ControlModifier);  // the box's own undo
        QVERIFY(r.calls.empty());
        QCOMPARE(keyword->text(), QString());

        // The edit box has no use for Ctrl+comma, so here the key does get past it to the window,
        // although the focus has not moved.
        QTest::keyClick(keyword, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(r.takeLast(), std::string("openSettingsWindow"));

        // Extended selection: a click, a Ctrl+click and a Shift+click as in any list.
        QTableView* list = w->list();
        const auto rowAt = [&](int row) { return list->visualRect(w->model()->index(row, 2)).center(); };
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(1));
        // Ctrl adds row 3 to the selected row 1 and leaves row 2 out, which shows that the ids
        // come from the selection and not from a range.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(3));
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(r.takeLast(), std::string("tickRows"));
        // The order in which a selection is reported is not part of the test, so the ids are
        // sorted first. The expected lists are written by row, which works as long as ids rise in
        // the order the rows were appended.
        auto sorted = [](std::vector<platform::RowId> ids) {
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        QCOMPARE(sorted(r.rowIds), (std::vector<platform::RowId>{rows.idAt(1), rows.idAt(3)}));
        // The plain click drops the earlier selection and sets the anchor, so the Shift+click that
        // follows selects rows 1 to 4.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowAt(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowAt(4));
        // The recorder only notes the call and removes nothing, so idAt still finds the same rows
        // in the comparison below.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(r.takeLast(), std::string("deleteRows"));
        QCOMPARE(sorted(r.rowIds),
                 (std::vector<platform::RowId>{rows.idAt(1), rows.idAt(2), rows.idAt(3), rows.idAt(4)}));
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(r.takeLast(), std::string("undoRows"));

        // Only a drop of local .txt files is taken, whatever case the ending is in.
        const auto drop = [&](const QList<QUrl>& urls) {
            // The events only point to this object. That works because sendEvent returns after the
            // event has been handled, while data is still in scope.
            QMimeData data;
            data.setUrls(urls);
            const QPoint at = list->viewport()->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &enter);
            // Sent even when the enter event was refused, so the drop handler has to turn the
            // files down by itself as well; the refused cases check this through the empty log.
            QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &dropped);
            return enter.isAccepted();
        };
        QVERIFY(drop({QUrl::fromLocalFile(u("/tmp/链接.txt")), QUrl::fromLocalFile(u("/tmp/B.TXT"))}));
        QCOMPARE(r.takeLast(), std::string("importDroppedFiles"));
        // The operation receives plain local paths in UTF-8, without the file scheme, in the order
        // they were dropped and with their case unchanged.
        QCOMPARE(r.dropped, (std::vector<std::string>{"/tmp/链接.txt", "/tmp/B.TXT"}));
        // One file of another kind refuses the whole drop rather than just that file. The empty
        // list is a case of its own, because "every entry is a .txt file" is trivially true of it.
        for (const QList<QUrl>& refused :
             {QList<QUrl>{QUrl::fromLocalFile(u("/tmp/a.txt")), QUrl::fromLocalFile(u("/tmp/b.png"))},
              QList<QUrl>{QUrl(u("https://pan.baidu.com/a.txt"))}, QList<QUrl>{}}) {
            QVERIFY(!drop(refused));
            QVERIFY(r.calls.empty());
        }
    }

    void rightClickAnywhereInTheListPopsTheMenuUp() {
        Recorder r;
        platform::ShareList rows;
        auto w = mainWindow(r, rows);
        // mapToGlobal is only dependable once the window is on screen at its final place.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Emits the signal itself instead of faking a mouse press. Its point is in viewport
        // coordinates, as for any scroll area, so the expected menu position is that point mapped
        // through the viewport.
        const auto popsAt = [&](QPoint at) {
            emit w->list()->customContextMenuRequested(at);
            QTRY_VERIFY_WITH_TIMEOUT(w->rowMenu()->isVisible(), 5000);
            QCOMPARE(w->rowMenu()->pos(), w->list()->viewport()->mapToGlobal(at));
            // Hidden again so that the next call waits for a new popup; a menu still open would
            // satisfy the visibility check at once.
            w->rowMenu()->hide();
        };
        // High enough in the list that the whole menu fits on the screen below the point.
        popsAt(QPoint(100, 200));  // an empty list

        rows.append({"", "a", "", "https://pan.example/s/1", ""});
        w->model()->catchUp();
        popsAt(w->list()->visualRect(w->model()->index(0, 1)).center());
        popsAt(QPoint(100, 200));  // below the rows
    }

    // The real wiring without a drive: pasting and the entries that need rows.
    void pasteAndTheRowMenuOnAnEmptyList() {
        // Supplies no cookies and ignores any that are set, so the sign-in comes solely from the
        // setCookies call on the account below.
        struct NoCookies final : net::CookieStore {
            Text scriptCookies(const Text&) override { return {}; }
            Text allCookies(const Text&) override { return {}; }
            void setCookie(const Text&, const Text&, const Text&) override {}
        } cookies;
        std::vector<Text> messages;
        int dialogs = 0;
        platform::QtUi ui;
        // Replaces the message box and the file dialog with functions, so neither can block the
        // test. Messages are kept and answered with IdOk; file dialogs are counted and given no
        // path.
        ui.answerWith(
            [&](const Text& message, int, const Text&) {
                messages.push_back(message);
                return platform::mb::IdOk;
            },
            [&](const platform::FileDialog&, bool) {
                ++dialogs;
                return std::string();
            });
        // Built from ui, cookies and settings, so it is declared after them and destroyed before
        // them. The window is declared later still and goes first.
        app::Context context(ui, cookies, settings);
        context.account.setCookies("BDUSS=signed-in");
        const app::Operations ops = app::makeOperations(context);
        app::MainWindow w(ops, context.rows, u("Tarvororav"), QString());
        ui.setWindow(Window::Main, &w);
        ui.setListHooks(w.listHooks());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Catches the model up before counting, since rows may have been added by a task since the
        // last look.
        const auto rowCount = [&] {
            w.model()->catchUp();
            return w.model()->rowCount();
        };

        for (const char* entry : {"转存选中文件到我的网盘", "导出URL", "清空所有"})
            for (QAction* a : w.rowMenu()->actions())
                if (a->text() == u(entry)) a->trigger();
        // The entries may hand work to tasks; only after those have ended do zero rows, dialogs
        // and messages prove anything.
        context.tasks.waitAll();
        QCOMPARE(rowCount(), 0);
        // With nothing to export, 导出URL stops before it asks for a file name.
        QCOMPARE(dialogs, 0);
        QVERIFY(messages.empty());

        // Two shapes of link in one text: the first has a label, full-width colons and a code, the
        // second is a bare address on another host.
        QGuiApplication::clipboard()->setText(
            u("链接：https://pan.baidu.com/s/1abc 提取码：ab12\nhttps://yun.baidu.com/s/1def"));
        w.activateWindow();
        w.list()->setFocus();
        // Activation and focus arrive through the event loop, so this retries; Ctrl+V must not be
        // sent before the list has the focus.
        QTRY_VERIFY(w.list()->hasFocus());
        QTest::keyClick(w.list(), Qt::Key_V, Qt::ControlModifier);
        // The rows are added by a task, so the count is polled until it reaches two.
        QTRY_COMPARE(rowCount(), 2);
        // A link with a code is rewritten into one fixed form, with plain colons and 密码 in place
        // of 提取码. The bare link below is kept exactly as it was pasted.
        QCOMPARE(w.model()->index(0, 3).data().toString(),
                 u("链接: https://pan.baidu.com/s/1abc 密码: ab12"));
        QCOMPARE(w.model()->index(1, 3).data().toString(), u("https://yun.baidu.com/s/1def"));
        // The first column shows the row's number counted from 1, so index 1 shows 2.
        QCOMPARE(w.model()->index(1, 0).data().toString(), u("2"));
        // The paste's task ends by writing the caption, a call that waits for this thread:
        // let it land before the context (which joins its tasks) goes.
        QTRY_COMPARE(w.windowTitle(), u("粘贴了2条链接"));
        QVERIFY(messages.empty());
        // The window is destroyed before ui, so ui must let go of its pointer here.
        ui.setWindow(Window::Main, nullptr);
    }

    void donationWindowSwitchesItsPictures() {
        platform::Settings s;
        // Only the WeChat address is filled in, so that one window shows a real code for one
        // button and the placeholder for the other.
        s.donationWechat = "wxp://f2f0demo";
        app::DonationWindow w(s);
        checkForm(&w, {
                          {"按钮1", "QPushButton", "用支付宝扫一扫付款", "", 8, 16, 136, 32},
                          {"按钮2", "QPushButton", "用微信扫一扫付款", "", 160, 15, 144, 32},
                          {"图片框1", "QLabel", "", "", 5, 59, 300, 300},
                      });
        QCOMPARE(w.size(), QSize(316 - 8, 398 - 31));
        auto* picture = w.findChild<QLabel*>(u("图片框1"));
        QCOMPARE(w.windowTitle(), u("微信二维码"));  // opens on the WeChat code
        // toImage gives a value that stays the same when the label changes its picture, so it can
        // be compared after both switches. The code has to fit the 300 wide label.
        const QImage wechat = picture->pixmap().toImage();
        QVERIFY(!wechat.isNull() && wechat.width() <= 300);

        QTest::mouseClick(w.findChild<QPushButton*>(u("按钮1")), Qt::LeftButton);
        QCOMPARE(w.windowTitle(), u("支付宝二维码"));
        const QImage alipay = picture->pixmap().toImage();
        QVERIFY(alipay != wechat);  // no address: the placeholder, not the WeChat code

        QTest::mouseClick(w.findChild<QPushButton*>(u("按钮2")), Qt::LeftButton);
        QCOMPARE(w.windowTitle(), u("微信二维码"));
        // QImage compares by content, so this shows that switching back gives the same picture,
        // whether it was kept or drawn again.
        QCOMPARE(picture->pixmap().toImage(), wechat);
    }

    void updateWindowMatchesItsForm() {
        Recorder r;
        platform::Settings s;
        s.manualDownload = "https://pan.example/s/manual";
        app::UpdateWindow w(r.ops, s);
        QCOMPARE(w.windowTitle(), u("在线更新"));
        QCOMPARE(w.size(), QSize(460 - 8, 360 - 31));
        // Places are relative to the listed parent. 编辑框1 at 4, 16 lies inside 分组框3, 分组框1 and 分组框2,
        // so in the window it is at 4 + 8 + 136 + 8 = 156 across and 16 + 14 + 11 + 7 = 48 down.
        // The line 外形框1 is 666 wide in a group of 439; Qt clips a child to its parent, so it
        // simply runs to the edge.
        checkForm(&w, {
                          {"分组框2", "QGroupBox", "", "", 8, 7, 439, 317},
                          {"图片框1", "QLabel", "", "分组框2", 11, 17, 120, 240},
                          {"分组框1", "QGroupBox", "", "分组框2", 136, 11, 292, 246},
                          {"分组框3", "QGroupBox", "更新内容", "分组框1", 8, 14, 272, 184},
                          {"编辑框1", "QPlainTextEdit", "", "分组框3", 4, 16, 260, 160},
                          {"标签1", "QLabel", "0.00MB", "分组框1", 10, 201, 45, 15},
                          {"标签2", "QLabel", "下载速度：0 KB/S", "分组框1", 62, 201, 135, 15},
                          {"标签3", "QLabel", "已完成：0%", "分组框1", 208, 201, 75, 15},
                          {"进度条1", "QProgressBar", "", "分组框1", 8, 222, 271, 16},
                          {"外形框1", "QFrame", "", "分组框2", 2, 266, 666, 1},
                          {"按钮2", "QPushButton", "关闭(ALT+F4)", "分组框2", 345, 275, 80, 32},
                          {"超级链接框1", "QLabel", "*", "", 18, 286, 128, 24},
                      });
        auto* bar = w.findChild<QProgressBar*>(u("进度条1"));
        QCOMPARE(bar->minimum(), 0);
        // 10000 is the full bar; the update test below writes this value and lets the window close
        // only once it is reached.
        QCOMPARE(bar->maximum(), 10000);
        QCOMPARE(bar->value(), 0);
        const QImage clouds = w.findChild<QLabel*>(u("图片框1"))->pixmap().toImage();
        QCOMPARE(clouds.size(), QSize(120, 240));
        auto* link = w.findChild<QLabel*>(u("超级链接框1"));
        // The label opens the address by itself, so no operation is involved. Its text was "*" in
        // the list above because the address comes from the settings, and it is compared in full
        // on the next line.
        QVERIFY(link->openExternalLinks());
        QCOMPARE(link->text(), u("<a href=\"https://pan.example/s/manual\">手动下载</a>"));
        QVERIFY(w.findChild<QFrame*>(u("外形框1"))->frameShape() == QFrame::HLine);

        QTest::mouseClick(w.findChild<QPushButton*>(u("按钮2")), Qt::LeftButton);
        QCOMPARE(r.takeLast(), std::string("closeUpdateWindow"));
    }

    void loginWindowMatchesItsForm() {
        Recorder r;
        platform::QtCookieStore cookies;
        app::LoginWindow w(r.ops, settings, cookies);
        QCOMPARE(w.windowTitle(), u("百度登录"));
        QCOMPARE(w.size(), QSize(493 - 8, 390 - 31));
        // The button spans 403 to 483 across and 327 to 359 down, inside the area of the browser
        // widget, so it lies over the page and must stay on top to be seen and clicked.
        checkForm(&w, {
                          {"超文本浏览框1", "QWidget", "*", "", 0, 1, 487, 360},
                          {"按钮1", "QPushButton", "确定已登录", "", 403, 327, 80, 32},
                      });
        QTest::mouseClick(w.findChild<QPushButton*>(u("按钮1")), Qt::LeftButton);
        QCOMPARE(r.takeLast(), std::string("confirmLogin"));
    }

    // The update check's thread opens the window and waits; runUpdate's thread writes
    // into it; closing it runs finishUpdate; every opening starts from the form again.
    void updateWindowOpensModalFromAWorker() {
        platform::QtUi ui;
        platform::QtCookieStore cookies;
        app::Operations ops;
        // The flags are atomic because the test's main thread, the checker and the writer may each
        // touch them.
        std::atomic<bool> finished = false;
        std::thread writer;
        std::atomic<bool> written = false, go = false;
        ops.runUpdate = [&] {
            // Runs at each opening of the window, so the flags of the previous round are reset
            // before the new writer starts.
            written = go = false;
            // Assigning to a std::thread that is still joinable ends the program, so the poll
            // below has to join the writer in every round. The writer's wait for go is bounded at
            // 1000 × 10 ms = 10 s and cannot hang for good.
            writer = std::thread([&] {
                // Until the test has seen the window as its form left it.
                for (int i = 0; i < 1000 && !go; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ui.setText(Window::Update, "编辑框1", "line 1\r\nline 2");
                ui.setText(Window::Update, "标签1", "1.50MB");
                ui.setValue(Window::Update, "进度条1", 10000);
                // Set last, so once the poll sees it all three writes have reached the window.
                written = true;
            });
        };
        // Closes only with a full bar, so the click in the poll would do nothing if the writer's
        // value had not arrived.
        ops.closeUpdateWindow = [&] {
            if (ui.value(Window::Update, "进度条1") == 10000) ui.closeWindow(Window::Update);
        };
        ops.finishUpdate = [&] { finished = true; };
        app::installWindows(ui, ops, settings, cookies);

        // The second round shows that the window is rebuilt: its size label has to read 0.00MB
        // again, although the first round left it at 1.50MB.
        for (int round = 0; round < 2; ++round) {
            finished = false;
            std::atomic<bool> returned = false;
            std::thread checker([&] {
                ui.runModal(Window::Update);
                returned = true;
            });
            // The window runs its own event loop; look at it from inside that loop.
            QStringList seen;
            QTimer poll;
            // Runs on the main thread every 5 ms. The first tick that finds the window records its
            // untouched label and then releases the writer; later ticks return until the writing
            // is done.
            connect(&poll, &QTimer::timeout, this, [&] {
                QWidget* window = ui.window(Window::Update);
                if (!window) return;
                if (seen.isEmpty()) seen << window->findChild<QLabel*>(u("标签1"))->text();
                go = true;
                // Never wait for the writer here: it waits for this thread.
                if (!written) return;
                // Stopped first, so the rest runs once per round; a second pass would join a
                // thread that is no longer joinable.
                poll.stop();
                writer.join();
                // The same text is read twice on purpose: the widget gives line breaks as \n,
                // while ui.text gives them back as \r\n. The last entry shows that runModal is
                // still blocking its caller at this point.
                seen << window->findChild<QPlainTextEdit*>(u("编辑框1"))->toPlainText()
                     << QString::fromStdString(ui.text(Window::Update, "编辑框1"))
                     << window->findChild<QLabel*>(u("标签1"))->text()
                     << (returned ? u("returned") : u("waiting"));
                QTest::mouseClick(window->findChild<QPushButton*>(u("按钮2")), Qt::LeftButton);
            });
            poll.start(5);
            // Waiting here keeps this thread's event loop turning, which is what lets the window
            // open and the timer fire while the checker thread blocks in runModal.
            QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
            // Joined before returned goes out of scope, since the thread's lambda refers to it.
            checker.join();
            QCOMPARE(seen, (QStringList{u("0.00MB"), u("line 1\nline 2"), u("line 1\r\nline 2"), u("1.50MB"),
                                        u("waiting")}));
            QVERIFY(finished);
            QVERIFY(ui.window(Window::Update) == nullptr);
            // Writes after the window is gone do nothing.
            ui.setText(Window::Update, "标签1", "x");
            // Reading from a window that is gone gives an empty text, just as writing to it has no
            // effect.
            QCOMPARE(ui.text(Window::Update, "标签1"), Text());
        }
    }

    void donationWindowOpensFromThePrompt() {
        platform::QtUi ui;
        platform::QtCookieStore cookies;
        app::Operations ops;
        app::installWindows(ui, ops, settings, cookies);
        // Queued before runModal blocks and run from inside its event loop. Here the call comes
        // from the main thread itself, so no other thread is needed, unlike in the update test.
        QTimer::singleShot(0, [&] {
            QVERIFY(ui.window(Window::Donation));
            // kCaption in place of a control's name reads the window's title.
            QCOMPARE(ui.text(Window::Donation, platform::kCaption), TXT("微信二维码"));
            // This is what lets the runModal call below return.
            ui.closeWindow(Window::Donation);
        });
        ui.runModal(Window::Donation);
        QVERIFY(ui.window(Window::Donation) == nullptr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Comes before the QApplication because Qt WebEngine needs its application-wide set-up, such
    // as shared OpenGL contexts, in place before that object exists.
    app::prepareWebEngine();
    QApplication application(argc, argv);
    WindowsTest test;
    // qExec returns 0 when every test passed and a non-zero value otherwise, which makes it fit to
    // be the exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "windows_test.moc"
