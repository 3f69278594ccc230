#pragma once
// What the window benchmarks share: the emulator in a child process (so the CPU figures
// are the program's own), CPU clocks, the GUI thread's heartbeat and the figure lines.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"

namespace tarv::bench {

inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The emulator in a child process; it ends when this object goes (or the parent dies).
class EmulatorProcess {
  public:
    EmulatorProcess(const nlohmann::json& scenario, int latencyMs, int threads) {
        int portPipe[2], lifePipe[2];
        if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return;
        child_ = fork();
        if (child_ < 0) return;
        if (child_ == 0) {
            close(portPipe[0]);
            close(lifePipe[1]);
            emulator::Options options;
            options.latencyMs = latencyMs;
            options.threads = threads;
            auto emu = emulator::DriveEmulator::start(scenario, options);
            const unsigned short port = emu->port();
            if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
            char byte;
            while (read(lifePipe[0], &byte, 1) > 0) {
            }
            _exit(0);
        }
        close(portPipe[1]);
        close(lifePipe[0]);
        keepAlive_ = lifePipe[1];
        if (read(portPipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        close(portPipe[0]);
    }
    ~EmulatorProcess() {
        if (keepAlive_ >= 0) close(keepAlive_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    unsigned short port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    pid_t child_ = -1;
    int keepAlive_ = -1;
    unsigned short port_ = 0;
};

// Units per second when `workers` threads each run unit(i) for the units 0..count-1, one
// after the other: what the emulator and the network allow with nothing else in the way.
// cpuSeconds, when given, gets the CPU the process spent on it: the transport's and the kernel's
// share of a request, the floor under the program's own figure.
inline double networkOnlyRate(int workers, int count, const std::function<bool(int)>& unit,
                              bool* allOk = nullptr, double* cpuSeconds = nullptr) {
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    QElapsedTimer clock;
    const double cpuBefore = processCpuSeconds();
    clock.start();
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (int i; (i = next++) < count;)
                if (!unit(i)) ok = false;
        });
    for (std::thread& t : threads) t.join();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (allOk) *allOk = ok;
    if (cpuSeconds) *cpuSeconds = processCpuSeconds() - cpuBefore;
    return count / seconds;
}

// Runs the GUI thread's event loop until done() holds, after calling start() from inside
// it, and measures the longest gap between two ticks of a kHeartbeatMs timer: the longest the
// GUI thread was kept from its events, the start included.
// Fine enough for a 30 ms bound; a finer one costs the GUI thread more than the work measured.
inline constexpr int kHeartbeatMs = 5;
// A run that measures only CPU checks for its end this seldom, so that the figure is the
// program's own: the heartbeat costs the GUI thread 15-25 ms a second, as much as a fetch.
inline constexpr int kQuietCheckMs = 250;

struct LoopFigures {
    double seconds = 0;
    double longestStallMs = 0;       // of a run with the heartbeat
    double longestStallEndedAt = 0;  // seconds into the run
    double guiCpuSeconds = 0;
    double processCpuSeconds = 0;
};
inline LoopFigures runLoop(const std::function<void()>& start, const std::function<bool()>& done,
                           int checkMs = kHeartbeatMs) {
    LoopFigures f;
    QElapsedTimer clock;
    QTimer heartbeat;
    heartbeat.setTimerType(checkMs == kHeartbeatMs ? Qt::PreciseTimer : Qt::CoarseTimer);
    heartbeat.setInterval(checkMs);
    qint64 lastTick = 0;
    qint64 longest = 0;
    QEventLoop loop;
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - lastTick > longest) {
            longest = now - lastTick;
            f.longestStallEndedAt = static_cast<double>(now) / 1e9;
        }
        lastTick = now;
        if (done()) loop.quit();
    });
    const double gui = threadCpuSeconds();
    const double process = processCpuSeconds();
    clock.start();
    heartbeat.start();
    QTimer::singleShot(0, &loop, [&] {
        lastTick = clock.nsecsElapsed();
        start();
    });
    loop.exec();
    f.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    f.longestStallMs = static_cast<double>(longest) / 1e6;
    f.guiCpuSeconds = threadCpuSeconds() - gui;
    f.processCpuSeconds = processCpuSeconds() - process;
    return f;
}

// One figure beside its bound; a figure outside it marks the run as failed.
class Figures {
  public:
    void atLeast(const char* what, double value, double bound, const char* unit) {
        line(what, value, ">=", bound, unit, value >= bound);
    }
    void atMost(const char* what, double value, double bound, const char* unit) {
        line(what, value, "<=", bound, unit, value <= bound);
    }
    void info(const char* what, double value, const char* unit) {
        std::printf("  %-58s %10.2f %s\n", what, value, unit);
    }
    // A wrong result: the figures of the run mean nothing.
    void check(const char* what, bool ok) {
        std::printf("  %-58s %s\n", what, ok ? "right" : "WRONG");
        if (!ok) wrong_ = true;
    }
    bool anyWrong() const { return wrong_; }
    bool anyMissed() const { return missed_; }
    // Speed varies with the machine: a missed bound is printed, a wrong result fails.
    int exitCode() const { return wrong_ ? 1 : 0; }

  private:
    void line(const char* what, double value, const char* relation, double bound, const char* unit, bool ok) {
        std::printf("  %-58s %10.2f %-6s (bound %s %.2f)%s\n", what, value, unit, relation, bound,
                    ok ? "" : "  MISSED");
        if (!ok) missed_ = true;
    }
    bool wrong_ = false;
    bool missed_ = false;
};

}  // namespace tarv::bench
