// 超级列表框1's view: it follows the newest rows only while the user leaves it at the end,
// and rows appended while it follows end up in sight.
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include "app/share_list_model.h"
#include "app/share_table_view.h"
#include "platform/share_list.h"

using namespace tarv;

namespace {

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
};

}  // namespace

QTEST_MAIN(ShareTableViewTest)
#include "share_table_view_test.moc"
