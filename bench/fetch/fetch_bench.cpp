// A 20,000-share user (1,000 pages) fetched through the real main window from the drive
// emulator with 50 ms of latency on every answer, with 10 and with 50 workers. The
// emulator runs in a child process so the CPU figures are the program's own.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "emulator.h"
#include "net/web_request.h"
#include "window_harness.h"

namespace {

using namespace tarv;

constexpr int kShares = 20000;
constexpr int kLatencyMs = 50;
constexpr double kStallBoundMs = 50;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Starts the emulator in a child; returns its port (0 on failure). The child ends when
// the parent closes its end of the pipe, or dies.
unsigned short startEmulatorProcess(pid_t& child, int& keepAlive) {
    int portPipe[2], lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return 0;
    child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        close(portPipe[0]);
        close(lifePipe[1]);
        emulator::Options options;
        options.latencyMs = kLatencyMs;
        options.threads = 4;
        auto emu = emulator::DriveEmulator::start(emulator::largeScenario(kShares), options);
        const unsigned short port = emu->port();
        if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
        char byte;
        while (read(lifePipe[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(portPipe[1]);
    close(lifePipe[0]);
    keepAlive = lifePipe[1];
    unsigned short port = 0;
    if (read(portPipe[0], &port, sizeof port) != sizeof port) return 0;
    close(portPipe[0]);
    return port;
}

void run(bench::WindowHarness& h, int workers) {
    h.context.rows.clear();
    h.type("编辑框_百度云ID", "1000000001");
    h.type("编辑框_线程", std::to_string(workers).c_str());
    h.type("编辑框_间隔", "0");
    h.type("编辑框_获取开始", "0");
    auto* button = h.control<QAbstractButton>("开始获取");
    const QString idle = QString::fromUtf8("开始获取");

    QElapsedTimer probe;
    probe.start();
    button->click();  // returns at once: the probe's two requests run on a thread of the job
    const double probeMs = static_cast<double>(probe.nsecsElapsed()) / 1e6;

    const double cpuStart = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // The event loop's heartbeat: the longest gap between two ticks is the longest the
    // GUI thread was kept from its events.
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(2);
    qint64 lastTick = clock.nsecsElapsed();
    qint64 longestGap = 0;
    QEventLoop loop;
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        const auto progress = h.context.fetch.progress();
        if (!progress.probing && progress.state == jobs::JobState::Idle && button->text() == idle)
            loop.quit();
    });
    heartbeat.start();
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;

    h.window->model()->catchUp();
    const int rows = h.context.rows.count();
    const int pages = (kShares + 19) / 20;
    const double bound = workers / (2.0 * kLatencyMs / 1000.0);
    const double rate = pages / seconds;
    std::printf("workers: %d\n", workers);
    std::printf("  rows fetched: %d (expected %d)\n", rows, kShares);
    std::printf("  fetch time: %.2f s\n", seconds);
    std::printf(
        "  pages per second: %.1f pages/s (latency bound %.1f pages/s, %.1f %% of it; target >= 90 %% with "
        "50 "
        "workers)\n",
        rate, bound, 100.0 * rate / bound);
    std::printf("  CPU time per 1,000 rows: %.1f ms\n", rows > 0 ? cpu * 1000.0 / rows * 1000.0 : 0.0);
    std::printf("  longest GUI event-loop stall: %.1f ms (bound %.0f ms)\n",
                static_cast<double>(longestGap) / 1e6, kStallBoundMs);
    std::printf("  start click with its probe on the GUI thread: %.1f ms (two requests at %d ms latency)\n",
                probeMs, kLatencyMs);
}

}  // namespace

int main(int argc, char** argv) {
    pid_t child = -1;
    int keepAlive = -1;
    const unsigned short port = startEmulatorProcess(child, keepAlive);
    if (port == 0) {
        std::fprintf(stderr, "bench_fetch: the emulator did not start\n");
        return 1;
    }
    net::initNetwork();
    bench::preferOffscreen();
    int result = 0;
    {
        QApplication app(argc, argv);
        platform::Settings settings;
        settings.driveBase = "http://127.0.0.1:" + std::to_string(port);
        bench::WindowHarness harness(settings);
        std::printf("shares: %d, latency per answer: %d ms\n", kShares, kLatencyMs);
        for (const int workers : {10, 50}) run(harness, workers);
        std::fflush(stdout);
    }
    close(keepAlive);
    waitpid(child, nullptr, 0);
    return result;
}
