// 20,000 rows appended by 50 workers through the row store into the shown main window:
// how much of the GUI thread they cost (the model's catch-up, the view's layout and
// repaints) and how long until the window shows them all. For comparison, a few rows
// appended the old way, one blocking call to the GUI thread per row that puts the row
// into the visible table.
//
// Offscreen unless QT_QPA_PLATFORM says otherwise or a display is there (DISPLAY set:
// the window is drawn on it, e.g. under Xvfb).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "window_harness.h"

namespace {

using namespace tarv;

constexpr int kWorkers = 50;
constexpr int kRows = 20000;
constexpr int kBlockingRows = 1000;
constexpr int kPageRows = 20;
constexpr std::chrono::milliseconds kPagePause{100};
constexpr double kGuiBoundMs = 1000;  // "well under a second of GUI time"
constexpr double kStallBoundMs = 50;

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times every event the GUI thread's loop delivers (outermost only), sorted by what it is.
class TimedApplication final : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!measuring || depth_ > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        --depth_;
        if (receiver == heartbeat) return result;
        if (event->type() == QEvent::Timer && receiver->parent() == model)
            catchUpNs += ns;
        else if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
            repaintNs += ns;
        else if (event->type() == QEvent::Timer && view &&
                 (receiver == view || view->isAncestorOf(qobject_cast<QWidget*>(receiver))))
            layoutNs += ns;
        else
            otherNs += ns;
        return result;
    }

    void reset() { catchUpNs = repaintNs = layoutNs = otherNs = 0; }

    bool measuring = false;
    QObject* model = nullptr;
    QWidget* view = nullptr;
    QObject* heartbeat = nullptr;
    qint64 catchUpNs = 0, repaintNs = 0, layoutNs = 0, otherNs = 0;

  private:
    int depth_ = 0;
};

// A row as the share page reader makes it.
std::array<Text, platform::kShareColumns> shareRow(int n) {
    return {Text{}, "Movie backup 2016 part " + std::to_string(n) + ".mkv", "2016-03-14 09:26:53",
            "https://pan.baidu.com/share/link?shareid=" + std::to_string(3000000000LL + n) +
                "&uk=" + std::to_string(1000000000LL + n % 977),
            Text{}};
}

double ms(qint64 ns) {
    return static_cast<double>(ns) / 1e6;
}

// Runs the loop until done() holds, with a 2 ms heartbeat whose longest gap is the
// longest the GUI thread was kept from its events; returns that gap in ms.
template <typename Done>
double runUntil(TimedApplication& app, Done done) {
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(2);
    app.heartbeat = &heartbeat;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QEventLoop loop;
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
        if (done()) loop.quit();
    });
    heartbeat.start();
    loop.exec();
    app.heartbeat = nullptr;
    return ms(longest);
}

void settle(int msToWait) {
    QEventLoop loop;
    QTimer::singleShot(msToWait, &loop, &QEventLoop::quit);
    loop.exec();
}

// Burst: every worker appends its rows as fast as it can. Paced: like a fetch with 50
// workers at 50 ms latency, each worker appends a page of 20 rows every 100 ms, and one
// thread follows the last row and writes the caption every 20 ms, as the fetch job does.
void storeAppends(TimedApplication& app, bench::WindowHarness& h, bool paced) {
    platform::ShareList& list = h.context.rows;
    list.clear();
    settle(200);

    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            while (!go.load()) std::this_thread::yield();
            if (!paced) {
                for (int i = w; i < kRows; i += kWorkers) list.append(shareRow(i));
            } else {
                for (int page = w; page * kPageRows < kRows; page += kWorkers) {
                    std::this_thread::sleep_for(kPagePause);
                    for (int i = page * kPageRows; i < (page + 1) * kPageRows; ++i) list.append(shareRow(i));
                }
            }
            finished.fetch_add(1);
        });
    // The follower talks to the GUI thread with blocking calls: the loop runs until it
    // has stopped, and only then is it joined.
    std::atomic<bool> followed{!paced};
    std::thread follower;
    if (paced)
        follower = std::thread([&] {
            while (!go.load()) std::this_thread::yield();
            while (finished.load() < kWorkers) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const int rows = list.count();
                h.ui.setText(platform::Window::Main, platform::kCaption, "rows: " + std::to_string(rows));
                h.ui.makeRowVisible(rows - 1);
            }
            followed.store(true);
        });

    app.reset();
    app.measuring = true;
    const double cpuStart = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    go.store(true);
    qint64 appendedNs = 0;
    const double stall = runUntil(app, [&] {
        if (appendedNs == 0 && finished.load() == kWorkers) appendedNs = clock.nsecsElapsed();
        return appendedNs != 0 && followed.load() && h.window->model()->rowCount() == kRows;
    });
    // What the last catch-up asked for is drawn before the clock stops.
    QApplication::sendPostedEvents();
    h.window->repaint();
    const qint64 shownNs = clock.nsecsElapsed();
    const double cpu = threadCpuMs() - cpuStart;
    app.measuring = false;
    for (auto& t : workers) t.join();
    if (follower.joinable()) follower.join();

    const double events = ms(app.catchUpNs + app.repaintNs + app.layoutNs + app.otherNs);
    std::printf("store appends, %s: %d rows from %d workers into the shown window\n",
                paced ? "paced like a fetch (20 rows a page, a page per worker every 100 ms, the last row "
                        "followed every 20 ms)"
                      : "burst",
                list.count(), kWorkers);
    std::printf("  GUI thread CPU time: %.1f ms (bound %.0f ms)\n", cpu, kGuiBoundMs);
    std::printf("  GUI thread busy in events: %.1f ms (bound %.0f ms)\n", events, kGuiBoundMs);
    std::printf("    model catch-up: %.1f ms\n", ms(app.catchUpNs));
    std::printf("    view layout: %.1f ms\n", ms(app.layoutNs));
    std::printf("    repaint: %.1f ms\n", ms(app.repaintNs));
    std::printf("    other events: %.1f ms\n", ms(app.otherNs));
    std::printf("  longest GUI event-loop stall: %.1f ms (bound %.0f ms)\n", stall, kStallBoundMs);
    std::printf("  all rows appended after: %.1f ms\n", ms(appendedNs));
    if (paced)
        std::printf("  all rows shown after: %.1f ms (the workers' own pace: %.0f ms)\n", ms(shownNs),
                    // NOLINTNEXTLINE(bugprone-integer-division): whole pages per worker, as they take them
                    static_cast<double>(kRows / kPageRows / kWorkers * kPagePause.count()));
    else
        std::printf("  all rows shown after: %.1f ms (bound %.0f ms)\n", ms(shownNs), kGuiBoundMs);
}

// The old way: each append is a blocking call that adds the row to the visible table,
// which draws itself before the call returns.
void blockingAppends(TimedApplication& app, bench::WindowHarness& h) {
    platform::ShareList& list = h.context.rows;
    list.clear();
    settle(200);
    QTableView* view = h.window->list();
    app::ShareListModel* model = h.window->model();

    std::atomic<bool> go{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            while (!go.load()) std::this_thread::yield();
            for (int i = w; i < kBlockingRows; i += kWorkers)
                QMetaObject::invokeMethod(
                    view,
                    [&, i] {
                        list.append(shareRow(i));
                        model->catchUp();
                        view->scrollToBottom();
                        view->viewport()->repaint();
                    },
                    Qt::BlockingQueuedConnection);
            finished.fetch_add(1);
        });

    const double cpuStart = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    go.store(true);
    runUntil(app, [&] { return finished.load() == kWorkers; });
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = threadCpuMs() - cpuStart;
    for (auto& t : workers) t.join();

    std::printf("blocking appends, one GUI round trip and repaint per row: %d rows from %d workers\n",
                list.count(), kWorkers);
    std::printf("  GUI thread CPU time per row: %.2f ms\n", cpu / kBlockingRows);
    std::printf("  time per row: %.2f ms\n", seconds * 1e3 / kBlockingRows);
    std::printf("  the same for %d rows: %.1f s (the store's bound %.0f ms)\n", kRows,
                seconds * kRows / kBlockingRows, kGuiBoundMs);
}

}  // namespace

int main(int argc, char** argv) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before the application starts any thread
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TimedApplication app(argc, argv);
    platform::Settings settings;
    settings.driveBase = "https://pan.baidu.com";
    bench::WindowHarness harness(settings);
    app.model = harness.window->model();
    app.view = harness.window->list();
    settle(300);
    std::printf("platform: %s, window %dx%d\n", qPrintable(QGuiApplication::platformName()),
                harness.window->width(), harness.window->height());

    storeAppends(app, harness, /*paced=*/false);
    storeAppends(app, harness, /*paced=*/true);
    blockingAppends(app, harness);
    return 0;
}
