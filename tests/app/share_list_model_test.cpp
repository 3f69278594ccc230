// 超级列表框1's model: consistent under QAbstractItemModelTester whatever the store does,
// rows from many workers at once, selection following its row.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <thread>

#include "app/share_list_model.h"
#include "platform/share_list.h"
#include "text/encoding.h"

using namespace tarv;

namespace {

std::array<Text, platform::kShareColumns> row(const std::string& title) {
    return {"", title, "2016-01-01 00:00:00", "https://pan.example/s/" + title, ""};
}

// The model shows exactly what the store holds, in order.
void checkSame(const app::ShareListModel& model, const platform::ShareList& rows) {
    const auto snapshot = rows.snapshot();
    QCOMPARE(model.rowCount(), int(snapshot.size()));
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < platform::kShareColumns; ++c)
            QCOMPARE(model.data(model.index(r, c)).toString().toStdString(), toUtf8(snapshot[r].cells[c]));
        QCOMPARE(model.data(model.index(r, 0), Qt::CheckStateRole).value<Qt::CheckState>(),
                 snapshot[r].checked ? Qt::Checked : Qt::Unchecked);
    }
}

class ShareListModelTest final : public QObject {
    Q_OBJECT

  private slots:
    void staysConsistentThroughEveryKindOfChange() {
        platform::ShareList rows;
        app::ShareListModel model(rows);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        for (int i = 0; i < 30; ++i) rows.append(row("t" + std::to_string(i)));
        model.catchUp();
        checkSame(model, rows);

        rows.setCell(4, 4, TXT("√转存成功"));
        rows.setChecked(7, true);
        model.catchUp();
        checkSame(model, rows);

        // Removals here and there, a change and appends in the same tick.
        rows.remove(0);
        rows.remove(10);
        rows.remove(10);
        rows.setCell(2, 1, "changed before the tick");
        rows.append(row("late"));
        model.catchUp();
        checkSame(model, rows);

        // A reorder (what sorting does), then a filter that drops every second row and
        // renumbers, then an edit that puts a new row in the middle.
        rows.edit([](std::vector<platform::ShareRow>& r) { std::reverse(r.begin(), r.end()); });
        model.catchUp();
        checkSame(model, rows);
        rows.edit([](std::vector<platform::ShareRow>& r) {
            std::vector<platform::ShareRow> kept;
            for (std::size_t i = 0; i < r.size(); i += 2) kept.push_back(r[i]);
            for (std::size_t i = 0; i < kept.size(); ++i) kept[i].cells[0] = std::to_string(i + 1);
            r = kept;
        });
        model.catchUp();
        checkSame(model, rows);
        rows.edit([&rows](std::vector<platform::ShareRow>& r) {
            platform::ShareRow extra;
            extra.id = rows.newId();
            extra.cells[1] = "inserted";
            r.insert(r.begin() + 3, extra);
        });
        model.catchUp();
        checkSame(model, rows);

        rows.clear();
        rows.append(row("after clear"));
        model.catchUp();
        checkSame(model, rows);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    }

    void checkBoxesWriteToTheStore() {
        platform::ShareList rows;
        app::ShareListModel model(rows);
        rows.append(row("a"));
        rows.append(row("b"));
        model.catchUp();
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable));
        QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(rows.checked(1));
        QVERIFY(!rows.checked(0));
        QVERIFY(!model.setData(model.index(1, 1), Qt::Checked, Qt::CheckStateRole));
    }

    // The status cell shows the status; its tooltip says why, and is repainted with it.
    void statusTooltipGivesTheDetail() {
        platform::ShareList rows;
        app::ShareListModel model(rows);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < 3; ++i) rows.append(row("t" + std::to_string(i)));
        model.catchUp();
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        rows.setStatusById(rows.idAt(1), TXT("×转存错误"), TXT("errno -9：提取码错误"));
        rows.setCell(2, 4, TXT("√转存成功"));
        model.catchUp();
        QCOMPARE(changed.count(), 1);
        auto span = changed.takeFirst();
        QVERIFY(span[0].toModelIndex().row() <= 1 && span[1].toModelIndex().row() >= 2);
        // Only the status column changed, so only it is named.
        QCOMPARE(span[0].toModelIndex().column(), platform::kStatusColumn);
        QCOMPARE(span[1].toModelIndex().column(), platform::kStatusColumn);

        const auto shown = [&](int r, int role) {
            return model.data(model.index(r, platform::kStatusColumn), role).toString();
        };
        QCOMPARE(shown(1, Qt::DisplayRole), QStringLiteral("×转存错误"));
        QCOMPARE(shown(1, Qt::ToolTipRole), QStringLiteral("errno -9：提取码错误"));
        QCOMPARE(shown(2, Qt::ToolTipRole), QStringLiteral("√转存成功"));  // no detail: the cell
        QVERIFY(model.data(model.index(0, platform::kStatusColumn), Qt::ToolTipRole).isNull());
        QCOMPARE(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), QStringLiteral("t1"));

        // A sort moves the detail with its row.
        rows.edit([](std::vector<platform::ShareRow>& r) { std::reverse(r.begin(), r.end()); });
        model.catchUp();
        QCOMPARE(shown(1, Qt::ToolTipRole), QStringLiteral("errno -9：提取码错误"));
        QCOMPARE(shown(0, Qt::ToolTipRole), QStringLiteral("√转存成功"));

        // A change in another column as well: the whole rows.
        changed.clear();
        rows.setStatusById(rows.idAt(0), TXT("×转存错误"), {});
        rows.setCell(1, 1, "t1");
        model.catchUp();
        QCOMPARE(changed.count(), 1);
        span = changed.takeFirst();
        QCOMPARE(span[0].toModelIndex().column(), 0);
        QCOMPARE(span[1].toModelIndex().column(), platform::kShareColumns - 1);
    }

    void selectionFollowsItsRowWhenTheStoreReorders() {
        platform::ShareList rows;
        app::ShareListModel model(rows);
        QTableView view;
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        for (int i = 0; i < 10; ++i) rows.append(row(std::to_string(i)));
        model.catchUp();
        view.setCurrentIndex(model.index(2, 1));
        rows.edit([](std::vector<platform::ShareRow>& r) { std::reverse(r.begin(), r.end()); });
        model.catchUp();
        QCOMPARE(view.currentIndex().row(), 7);
        QCOMPARE(model.data(view.currentIndex()).toString(), QStringLiteral("2"));
        rows.remove(0);  // a row above it goes
        model.catchUp();
        QCOMPARE(view.currentIndex().row(), 6);
    }

    // 50 workers append 20,000 rows while the model catches up on its timer: one insert
    // per tick, rows whole, numbers equal to positions.
    void manyWorkersAppendWhileTheModelWatches() {
        platform::ShareList rows;
        app::ShareListModel model(rows);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTableView view;
        view.setModel(&model);
        view.show();
        constexpr int kWorkers = 50, kEach = 400;
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&rows, w] {
                for (int i = 0; i < kEach; ++i) {
                    const std::string tag = std::to_string(w) + "-" + std::to_string(i);
                    rows.append({"", tag, tag, tag, tag});
                }
            });
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), kWorkers * kEach, 30000);
        for (auto& t : workers) t.join();
        model.catchUp();
        std::vector<int> next(kWorkers, 0);
        for (int r = 0; r < model.rowCount(); ++r) {
            const QString number = model.data(model.index(r, 0)).toString();
            QCOMPARE(number, QString::number(r + 1));
            const QString tag = model.data(model.index(r, 1)).toString();
            for (int c = 2; c < 5; ++c) QCOMPARE(model.data(model.index(r, c)).toString(), tag);
            // Each worker's rows keep their order.
            const auto parts = tag.split(QLatin1Char('-'));
            QCOMPARE(parts[1].toInt(), next[parts[0].toInt()]++);
        }
    }
};

}  // namespace

QTEST_MAIN(ShareListModelTest)
#include "share_list_model_test.moc"
