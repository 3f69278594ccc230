// 超级列表框1's view: it follows the newest rows only while the user leaves it at the end,
// rows appended while it follows end up in sight, statuses repaint only their column, and its
// cells look as the style paints them.
#include <QApplication>
#include <QImage>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>

#include <array>
#include <functional>
#include <string>

#include "app/share_list_model.h"
#include "app/share_table_view.h"
#include "platform/share_list.h"
#include "text/encoding.h"

using namespace tarv;

namespace {

// Counts the cells painted, by column.
class CountingDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ++painted[static_cast<std::size_t>(index.column())];
        QStyledItemDelegate::paint(painter, option, index);
    }
    mutable std::array<int, platform::kShareColumns> painted{};
};

// Counts the cells the style paints itself.
class CountingStyle final : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ItemViewItem) ++items;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable int items = 0;
};

class ShareTableViewTest final : public QObject {
    Q_OBJECT

  private slots:
    void followsTheNewestRowsOnlyFromTheEnd() {
        platform::ShareList rows;
        app::ShareListModel model(rows);
        app::ShareTableView view;
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const auto append = [&](int n) {
            for (int i = 0; i < n; ++i) rows.append({"", "share", "", "", ""});
            model.catchUp();
        };
        const auto lastInSight = [&] {
            const QRect last = view.visualRect(model.index(model.rowCount() - 1, 1));
            return view.viewport()->rect().contains(last.center());
        };

        append(200);
        view.followNewestRows();
        QTRY_VERIFY(lastInSight());
        // More rows while it follows: the newest come into sight, at the follow's pace.
        for (int batch = 0; batch < 3; ++batch) {
            append(50);
            view.followNewestRows();
        }
        QTRY_VERIFY(lastInSight());
        QVERIFY(view.atEnd());

        // The user scrolls up: the view stays there while rows keep coming.
        view.verticalScrollBar()->setValue(0);
        QVERIFY(!view.atEnd());
        for (int batch = 0; batch < 3; ++batch) {
            append(50);
            view.followNewestRows();
            QTest::qWait(app::ShareTableView::kFollowMs / 2);
        }
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QCOMPARE(view.rowAt(0), 0);

        // Back at the end, it follows again.
        view.scrollToBottom();
        append(50);
        view.followNewestRows();
        QTRY_VERIFY(lastInSight());
    }

    // A transfer changes statuses row after row: only the status cells in sight are
    // repainted, not the whole table; a change of other columns repaints the rows.
    void statusesRepaintOnlyTheirColumn() {
        platform::ShareList rows;
        app::ShareListModel model(rows);
        app::ShareTableView view;
        CountingDelegate delegate;
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.resize(600, 300);
        for (int i = 0; i < 100; ++i) rows.append({"", "share " + std::to_string(i), "", "link", ""});
        model.catchUp();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(delegate.painted[1] > 0);

        // The cells painted after the change, counted once its repaint has come.
        const auto paintedAfter = [&](const std::function<void()>& change) {
            QTest::qWait(50);
            delegate.painted.fill(0);
            change();
            model.catchUp();
            static_cast<void>(
                QTest::qWaitFor([&] { return delegate.painted[platform::kStatusColumn] > 0; }, 2000));
            QTest::qWait(50);
            return delegate.painted;
        };
        const int inSight = view.rowAt(view.viewport()->height() - 1) + 1;
        auto painted = paintedAfter([&] {
            rows.setStatusById(rows.idAt(1), "x", "");
            rows.setStatusById(rows.idAt(3), "y", "");
            rows.setStatusById(rows.idAt(90), "z", "");  // out of sight
        });
        QVERIFY(painted[platform::kStatusColumn] > 0);
        QVERIFY(painted[platform::kStatusColumn] <= inSight);
        for (int c = 0; c < platform::kShareColumns; ++c)
            if (c != platform::kStatusColumn) QCOMPARE(painted[static_cast<std::size_t>(c)], 0);

        painted = paintedAfter([&] {
            rows.setStatusById(rows.idAt(2), "w", "");
            rows.setCell(2, 1, "renamed");
        });
        QVERIFY(painted[1] > 0);
        QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("renamed"));
    }

    // The view lays plain cells out itself, once, where the style would three times; they must
    // look exactly as the style paints them: selected or not, Chinese, mixed and right-to-left
    // text, text elided or not, check boxes on and off.
    void cellsLookAsTheStylePaintsThem() {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            platform::ShareList rows;
            app::ShareListModel model(rows);
            app::ShareTableView view;
            auto* style = new CountingStyle;
            view.setStyle(style);
            view.setLayoutDirection(direction);
            view.setWordWrap(false);  // as in the main window
            view.setModel(&model);
            view.resize(900, 300);
            const Text longTitle(400, 'w');
            rows.append({"", TXT("纪录片 第1集.mp4"), "2015-1-2 0:0:0", "http://127.0.0.1:46857/s/1",
                         TXT("转存成功")});
            rows.append({"", "a b@c.txt", "", TXT("链接: https://pan.example/s/1abc 密码: x1y2"),
                         TXT("失败：密码错误")});
            rows.append({"", longTitle, "2016-12-31 23:59:59", "", ""});
            rows.append({"", TXT("עברית и English 混合"), "1", "", "  spaced  "});
            rows.append({"", "", "", "", ""});
            for (int i = 0; i < 200; ++i) rows.append({"", TXT("行 ") + std::to_string(i), "", "", ""});
            model.catchUp();
            rows.setChecked(1, true);
            view.selectRow(0);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            view.setCurrentIndex(QModelIndex());
            view.selectionModel()->select(model.index(0, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);

            style->items = 0;
            const QImage own = view.viewport()->grab().toImage();
            const int leftToStyle = style->items;
            QStyledItemDelegate plain;
            view.setItemDelegate(&plain);
            const QImage styles = view.viewport()->grab().toImage();
            view.setItemDelegate(nullptr);

            QCOMPARE(own.size(), styles.size());
            QVERIFY2(own == styles, direction == Qt::LeftToRight ? "left to right" : "right to left");
            // No cell went to the style.
            QCOMPARE(leftToStyle, 0);
        }
    }
};

}  // namespace

QTEST_MAIN(ShareTableViewTest)
#include "share_table_view_test.moc"
