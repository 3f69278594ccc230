// The user's road through the real main window (offscreen) against the drive emulator:
// fetch a user's shares, stop a fetch, search by keyword, sort and invert the checks.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "app/context.h"
#include "app/main_window.h"
#include "app/operations.h"
#include "app/share_list_model.h"
#include "app/windows.h"
#include "emulator.h"
#include "harvest/fetch_job.h"
#include "harvest/share_page_reader.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "platform/qt_cookie_store.h"
#include "platform/qt_ui.h"
#include "platform/settings.h"
#include "share_users.h"
#include "support/main_window_harness.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "update/update_flow.h"

using nlohmann::json;
using namespace tarv;

namespace {

constexpr int kWaitMs = 60000;

using harvest::userWithShares;

json scenario() {
    json quoted = userWithShares("3001", 4, 30000);
    quoted["shares"][0]["title"] = "say \"hi\"";
    quoted["shares"][1]["hideShareid"] = true;
    json shortUser = userWithShares("1003", 3, 9000);
    shortUser["shares"][0]["short"] = "1abc";
    return {
        {"users",
         {userWithShares("1001", 45, 1000), userWithShares("1002", 100, 2000), userWithShares("20", 20, 4000),
          userWithShares("21", 21, 5000), userWithShares("400", 400, 6000), quoted, shortUser}},
        {"search",
         {{"电影",
           {"{base}/share/home?uk=1002&view=baidu", "{base}/pan.baidu/home?uk=20",
            "http://127.0.0.1:1/nothing", "{base}/s/1abc?from=baidu", "{base}/baidu/without-user"}}}}};
}

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class HarvestWindowTest final : public QObject, private testing::MainWindowHarness {
    Q_OBJECT

  private:
    std::unique_ptr<emulator::DriveEmulator> emu;
    std::vector<Text> messages;

    QString button() { return control<QAbstractButton>("开始获取")->text(); }
    bool checkedAt(int row) {
        return window->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    }
    void clickHeader(int column) {
        QHeaderView* header = window->list()->horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    void setAscending(bool on) {
        auto* box = control<QCheckBox>("选择框1");
        if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->isChecked(), on);
    }
    // Until the probe has decided, the job has ended and the button shows it.
    bool fetchEnds() {
        return QTest::qWaitFor(
            [this] {
                const auto p = context->fetch.progress();
                return !p.probing && p.state == jobs::JobState::Idle && button() == q("开始获取");
            },
            kWaitMs);
    }
    // Fetches uk and waits for the button to come back to idle.
    bool fetch(const char* uk) {
        type("编辑框_百度云ID", q(uk));
        click("开始获取");
        return fetchEnds();
    }
    std::vector<std::string> pageStarts(const std::string& uk) {
        std::vector<std::string> starts;
        for (const auto& r : emu->log())
            if (r.target.starts_with("/wap/share/home?third=0&uk=" + uk + "&"))
                starts.push_back(r.target.substr(r.target.find("&start=") + 7));
        std::sort(starts.begin(), starts.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
        return starts;
    }
    void expectNumbered() {
        for (int r = 0; r < rows(); ++r) QCOMPARE(cell(r, 0), QString::number(r + 1));
    }

  private slots:
    void initTestCase() {
        // As in the program: the window's thread never waits on the network.
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
        emulator::Options options;
        options.threads = 8;
        emu = emulator::DriveEmulator::start(scenario(), options);
        settings.driveBase = emu->baseUrl();
        settings.searchBase = emu->baseUrl();
        ui = std::make_unique<platform::QtUi>();
        ui->answerWith(
            [this](const Text& message, int, const Text&) {
                messages.push_back(message);
                return platform::mb::IdOk;
            },
            [](const platform::FileDialog&, bool) { return std::string(); });
        QVERIFY(openWindow());
    }

    void cleanupTestCase() {
        closeWindow();
        QCOMPARE(net::forbiddenRequestCount(), 0);
    }

    void init() {
        emu->clearLog();
        emu->setLatency(0);
        messages.clear();
        type("编辑框_线程", q("10"));
        type("编辑框_间隔", q("0"));
        type("编辑框_获取开始", q("0"));
        type("编辑框_获取页", q("5"));
    }

    void fortyFiveSharesWithTenWorkers() {
        // Slow enough that the running state is on the button for a while.
        emu->setLatency(100);
        type("编辑框_百度云ID", q("1001"));
        click("开始获取");
        QTRY_COMPARE_WITH_TIMEOUT(button(), q("停止获取"), kWaitMs);
        QVERIFY(fetchEnds());
        QCOMPARE(rows(), 45);
        expectNumbered();
        std::set<QString> titles;
        for (int r = 0; r < rows(); ++r) titles.insert(cell(r, 1));
        QCOMPARE(titles.size(), std::size_t(45));
        QVERIFY(titles.count(q("share 45")));
        QCOMPARE(pageStarts("1001"), (std::vector<std::string>{"0", "0", "20", "40"}));
        QVERIFY(window->windowTitle().startsWith(q("总数量：45 总页数：3 正在获取页：")));
        // The list follows the rows as they come, at its own pace: the last one comes into view.
        QTRY_VERIFY_WITH_TIMEOUT(window->list()->viewport()->rect().intersects(
                                     window->list()->visualRect(window->model()->index(rows() - 1, 0))),
                                 kWaitMs);
    }

    // The probe waits for the drive on a thread of the job: the click returns at once, and the
    // window goes on drawing and answering clicks while the probe is under way.
    void theClickReturnsAtOnceWhileTheProbeWaits() {
        emu->setLatency(1000);  // the probe's two requests: two seconds
        type("编辑框_百度云ID", q("1001"));
        click("开始获取");
        QVERIFY(context->fetch.progress().probing);
        QCOMPARE(button(), q("开始获取"));  // the probe has not decided yet

        bool drawn = false;
        QTimer::singleShot(10, window.get(), [&drawn] { drawn = true; });
        QVERIFY(QTest::qWaitFor([&] { return drawn; }, kWaitMs));
        auto* all = control<QCheckBox>("选择框2");
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(5, all->height() / 2));
        QVERIFY(all->isChecked());
        QVERIFY(context->fetch.progress().probing);

        emu->setLatency(0);
        QVERIFY(fetchEnds());
        QCOMPARE(rows(), 45);
        QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(5, all->height() / 2));
    }

    void firstPageTwoOfFive() {
        type("编辑框_获取开始", q("2"));
        QVERIFY(fetch("1002"));
        QCOMPARE(rows(), 60);
        QCOMPARE(pageStarts("1002"), (std::vector<std::string>{"0", "40", "60", "80"}));
        QCOMPARE(cell(0, 0), q("1"));
    }

    void twentyAndTwentyOneShares() {
        QVERIFY(fetch("20"));
        QCOMPARE(rows(), 20);
        QCOMPARE(pageStarts("20").size(), std::size_t(2));
        QVERIFY(fetch("21"));
        QCOMPARE(rows(), 21);
        QCOMPARE(pageStarts("21"), (std::vector<std::string>{"0", "0", "20"}));
    }

    void stopDuringARun() {
        emu->setLatency(100);
        type("编辑框_线程", q("2"));
        type("编辑框_百度云ID", q("400"));
        click("开始获取");
        // Rows of an earlier fetch count only once this one has cleared them and runs.
        QVERIFY(QTest::qWaitFor(
            [this] { return context->fetch.progress().state == jobs::JobState::Running && rows() >= 20; },
            kWaitMs));
        click("开始获取");
        QTRY_COMPARE_WITH_TIMEOUT(button(), q("正在停止"), kWaitMs);
        const int handedOut = context->fetch.progress().nextIndex;
        QVERIFY(fetchEnds());
        QVERIFY(handedOut < 20);
        QCOMPARE(context->fetch.progress().nextIndex, handedOut);
        // Every page handed out is either read in full or, cut short by the stop while its
        // request waited, counted for a fetch of just those pages.
        QCOMPARE(rows() + context->fetch.progress().lostPages * 20, handedOut * 20);
        expectNumbered();
    }

    void quotedTitleAndRecordWithoutId() {
        QVERIFY(fetch("3001"));
        QCOMPARE(rows(), 3);
        // The title as the sharer wrote it: its JSON escapes decoded.
        QCOMPARE(cell(0, 1), q("say \"hi\""));
        QCOMPARE(cell(1, 1), q("share 3"));
        QCOMPARE(cell(1, 0), q("2"));
        QCOMPARE(cell(1, 3), QString::fromStdString(emu->baseUrl() + "/share/link?shareid=30003&uk=3001"));
        QCOMPARE(cell(1, 2), q("2016-12-22 13:00:00"));
    }

    void intervalDelaysTheFirstRequest() {
        type("编辑框_间隔", q("3"));
        type("编辑框_线程", q("1"));
        type("编辑框_百度云ID", q("20"));
        const auto clicked = std::chrono::steady_clock::now();
        click("开始获取");
        QTRY_COMPARE_WITH_TIMEOUT(emu->log().size(), std::size_t(2), kWaitMs);  // the probe
        // A read of the log that already holds the worker's first request began after it arrived.
        std::chrono::steady_clock::time_point seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                seen = std::chrono::steady_clock::now();
                return emu->log().size() > 2;
            },
            kWaitMs));
        QVERIFY(seen - clicked >= std::chrono::milliseconds(2990));
        QVERIFY(fetchEnds());
        QCOMPARE(rows(), 20);
        type("编辑框_间隔", q("0"));
        QVERIFY(fetch("20"));  // the interval goes back to 0 for the tests after this one
        QCOMPARE(context->fetch.intervalMs(), 0);
    }

    void searchWithEachLinkForm() {
        QVERIFY(fetch("20"));  // 20 rows before the search's
        type("编辑框_关键词", q("电影"));
        type("编辑框_获取页", q("2"));
        click("按钮5");
        // 1002: 2 pages of 20; uk 20: 20; the short link's 1003: 3; the link without a user: none.
        QVERIFY(QTest::qWaitFor([this] { return rows() == 20 + 40 + 20 + 3; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([this] { return control<QAbstractButton>("按钮5")->isEnabled(); }, kWaitMs));
        int emptyUser = 0;
        for (const auto& r : emu->log()) emptyUser += r.target.starts_with("/wap/share/home?third=0&uk=&");
        QCOMPARE(emptyUser, 2);
        expectNumbered();
        QCOMPARE(cell(20, 3), QString::fromStdString(emu->baseUrl() + "/share/link?shareid=2001&uk=1002"));
        QVERIFY(messages.empty());

        type("编辑框_关键词", q("没有的词"));
        click("按钮5");
        QVERIFY(QTest::qWaitFor([this] { return !messages.empty(); }, kWaitMs));
        QCOMPARE(QString::fromStdString(toUtf8(messages[0])), q("没有搜索结果"));
        QVERIFY(control<QAbstractButton>("按钮5")->isEnabled());
    }

    void sortBothColumnsBothDirections() {
        platform::ShareList& list = context->rows;
        list.clear();
        // Ties in both keys; the checks and the selection must follow their rows.
        const char* titles[] = {"b", "a", "b", "c", "a", "b"};
        const char* times[] = {"2016-1-2 00:00:00", "2016-1-1 00:00:00", "2016-1-2 00:00:00",
                               "not a date",        "2016-1-3 00:00:00", "2016-1-1 00:00:00"};
        for (int i = 0; i < 6; ++i)
            list.append({Text{}, titles[i], times[i], "link " + std::to_string(i + 1), Text{}});
        list.setChecked(2, true);
        window->model()->catchUp();
        window->list()->selectRow(3);  // "c", not a date

        auto numbers = [this] {
            QStringList n;
            for (int r = 0; r < rows(); ++r) n << cell(r, 0);
            return n.join(QLatin1Char(','));
        };
        auto selected = [this] { return window->list()->currentIndex().row(); };

        setAscending(true);
        clickHeader(1);
        QCOMPARE(numbers(), q("5,2,1,6,3,4"));
        QCOMPARE(selected(), 5);
        QVERIFY(checkedAt(4));
        QCOMPARE(cell(4, 3), q("link 3"));

        // Descending reverses the ascending order of the rows as they now stand, so ties
        // need not come back where they were.
        setAscending(false);
        clickHeader(1);
        QCOMPARE(numbers(), q("4,3,6,1,2,5"));
        QCOMPARE(selected(), 0);
        QVERIFY(checkedAt(1));

        clickHeader(2);  // newest first; the row without a date last
        QCOMPARE(numbers(), q("5,1,3,2,6,4"));
        QCOMPARE(selected(), 5);
        QVERIFY(checkedAt(2));

        setAscending(true);
        clickHeader(2);
        QCOMPARE(numbers(), q("4,6,2,3,1,5"));
        QCOMPARE(selected(), 0);
        QVERIFY(checkedAt(3));

        clickHeader(0);  // 反选
        for (int r = 0; r < rows(); ++r) QCOMPARE(checkedAt(r), r != 3);
        clickHeader(0);
        for (int r = 0; r < rows(); ++r) QCOMPARE(checkedAt(r), r == 3);
    }
};

QTEST_MAIN(HarvestWindowTest)
#include "harvest_window_test.moc"
