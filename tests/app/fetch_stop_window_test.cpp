// The fetch button through the real main window (offscreen) when the drive does not answer:
// the click's check says what it does at once and stops on a second click, and a stop ends a
// run whose requests all stall, or whose workers sit in a long pause, without waiting for the
// drive. The stall limit is two minutes, so only the stop can end them within the waits below.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator.h"
#include "net/request_guard.h"
#include "net/web_request.h"
#include "support/main_window_harness.h"

using nlohmann::json;
using namespace tarv;

namespace {

// Well below the stall limit: a wait that ends within it was ended by the stop.
constexpr int kStopWaitMs = 20000;
constexpr const char* kUk = "5001";

json scenario() {
    return testing::userWithShares(kUk, 400);
}

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

class FetchStopWindowTest final : public QObject, private testing::MainWindowHarness {
    Q_OBJECT

  private:
    std::unique_ptr<emulator::DriveEmulator> emu;

    QString button() { return buttonText("开始获取"); }
    void click() { MainWindowHarness::click("开始获取"); }
    bool idleWithin(int ms) {
        return QTest::qWaitFor(
            [&] {
                return !context->fetch.progress().probing && context->fetch.state() == jobs::JobState::Idle &&
                       button() == q("开始获取");
            },
            ms);
    }
    bool requestsArrived(std::size_t count) {
        return QTest::qWaitFor([&] { return emu->log().size() >= count; }, kStopWaitMs);
    }

  private slots:
    void initTestCase() {
        net::forbidRequestsOnThisThread();
        net::initCurlLibrary();
        limits = {2000, 120, 600000};
        emulator::Options options;
        options.threads = 4;
        emu = emulator::DriveEmulator::start(scenario(), options);
        settings.driveBase = emu->baseUrl();
        ui = std::make_unique<platform::QtUi>();
        ui->answerWith([](const Text&, int, const Text&) { return platform::mb::IdOk; },
                       [](const platform::FileDialog&, bool) { return std::string(); });
        QVERIFY(openWindow());
        type("编辑框_百度云ID", q(kUk));
        type("编辑框_获取开始", q("0"));
    }

    void cleanupTestCase() {
        closeWindow();
        QCOMPARE(net::forbiddenRequestCount(), 0);
    }

    void init() {
        emu->setFault("*", "");
        emu->setFault("/wap/share/home", "");
        emu->clearLog();
        type("编辑框_线程", q("10"));
        type("编辑框_间隔", q("0"));
    }

    // The first page stalls: the caption names the check at once, the button offers the stop,
    // and a second click ends the check with the list as it was.
    void aStalledCheckSaysSoAndStopsOnAClick() {
        context->rows.clear();
        context->rows.append({"", "kept", "", "", ""});
        emu->setFault("/wap/share/home", "stall");
        click();
        QTRY_COMPARE(window->windowTitle(), q("正在检查用户 5001 的分享…"));
        QCOMPARE(button(), q("停止获取"));
        QVERIFY(requestsArrived(1));
        click();
        QVERIFY(idleWithin(kStopWaitMs));
        QCOMPARE(window->windowTitle(), q("已停止检查用户 5001 的分享"));
        QCOMPARE(rows(), 1);
        QCOMPARE(context->fetch.progress().run, 0u);
    }

    // Every request stalls once the run is under way: the stop asks the drive nothing more and
    // the button reads 正在停止 until the last worker is out.
    void aStopWhileEveryRequestStallsEndsTheRun() {
        // Slow enough that the run is still under way when its requests start to stall.
        emu->setLatency(200);
        type("编辑框_线程", q("2"));
        click();
        QVERIFY(QTest::qWaitFor([&] { return rows() >= 20; }, kStopWaitMs));
        emu->setFault("*", "stall");
        const std::size_t before = emu->log().size();
        QVERIFY(requestsArrived(before + 2));
        emu->setLatency(0);
        click();
        QCOMPARE(context->fetch.state(), jobs::JobState::Stopping);
        QTRY_COMPARE(button(), q("正在停止"));
        QVERIFY(idleWithin(kStopWaitMs));
        const auto p = context->fetch.progress();
        QVERIFY(p.lostPages > 0);
        QCOMPARE(rows() + p.lostPages * 20, p.nextIndex * 20);
        QVERIFY2(window->windowTitle().contains(q("未取到：")), qPrintable(window->windowTitle()));
    }

    // Ten minutes between pages: the workers that wait before their pages leave at the stop.
    void aStopDuringALongPauseEndsTheRun() {
        type("编辑框_线程", q("2"));
        type("编辑框_间隔", q("600"));
        click();
        QVERIFY(QTest::qWaitFor([&] { return context->fetch.progress().nextIndex == 2; }, kStopWaitMs));
        QTRY_COMPARE(button(), q("停止获取"));
        click();
        QVERIFY(idleWithin(kStopWaitMs));
        const auto p = context->fetch.progress();
        QCOMPARE(p.lostPages, 2);
        QCOMPARE(rows(), 0);
        // The check's two requests, and no page was asked for.
        QCOMPARE(emu->log().size(), std::size_t(2));
    }
};

QTEST_MAIN(FetchStopWindowTest)
#include "fetch_stop_window_test.moc"
