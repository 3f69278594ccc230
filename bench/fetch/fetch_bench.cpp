// A 20,000-share user (1,000 pages) fetched through the real main window from the drive
// emulator with 50 ms of latency on every answer, with 10, 50 and 200 workers. The emulator
// runs in a child process so the CPU figures are the program's own. Beside each figure: the
// rate a network-only client (the same two requests per page, no parsing, no list, no
// window) reaches against the same emulator, so a reader sees which side limits.
#include <QAbstractButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_common.h"
#include "harvest/share_home.h"
#include "net/web_request.h"
#include "platform/share_list.h"
#include "text/text_ops.h"
#include "window_harness.h"

namespace {

using namespace tarv;

constexpr int kLatencyMs = 50;

// Each run reads one user's shares; 200 workers get a larger user, so that the figure is the
// steady rate and not the first round of connections.
struct User {
    const char* uk;
    int shares;
    long long firstShareId;
};
constexpr User kUsers[] = {{"1000000001", 20000, 4000000001LL}, {"1000000002", 100000, 6000000001LL}};

struct Bounds {
    int workers;
    double ofLatencyBound;  // fraction of workers ÷ (2 × latency)
    const User& user;
};

// The large scenario's user, and a second one with more shares in the same form.
nlohmann::json scenario() {
    nlohmann::json s = emulator::largeScenario(kUsers[0].shares);
    nlohmann::json list = nlohmann::json::array();
    for (int i = 1; i <= kUsers[1].shares; ++i) {
        const std::string n = std::to_string(i);
        list.push_back({{"shareid", std::to_string(kUsers[1].firstShareId - 1 + i)},
                        {"title", "文件 " + n + ".dat"},
                        {"path", "/更多/文件 " + n + ".dat"},
                        {"feedTime", 1420070400000LL + i * 60000LL}});
    }
    s["users"].push_back({{"uk", kUsers[1].uk}, {"name", "更多分享"}, {"shares", list}});
    return s;
}

// Every share once, numbered by position, its title beside its own link: pages come back
// in any order, so the rows do too.
bool rowsRight(const platform::ShareList& rows, const User& user) {
    const int shares = user.shares;
    const std::vector<platform::ShareRow> all = rows.snapshot();
    if (all.size() != static_cast<std::size_t>(shares)) return false;
    std::vector<bool> seen(shares + 1, false);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& cells = all[i].cells;
        if (cells[0] != std::to_string(i + 1)) return false;
        const std::size_t at = cells[3].find("shareid=");
        if (at == Text::npos) return false;
        const long long share = std::atoll(Text(cells[3].substr(at + 8)).c_str()) - user.firstShareId + 1;
        if (share < 1 || share > shares || seen[share]) return false;
        seen[share] = true;
        if (cells[1].find(" " + std::to_string(share) + ".dat") == Text::npos) return false;
    }
    return true;
}

struct FetchFigures {
    bench::LoopFigures loop;
    double workersStarted = -1;  // seconds from the click
    double clickMs = 0;
};

// One fetch of the user's shares, from the start click to the idle button.
FetchFigures fetchOnce(bench::WindowHarness& h, int checkMs) {
    auto* button = h.control<QAbstractButton>("开始获取");
    const QString idle = QString::fromUtf8("开始获取");
    const std::uint64_t runBefore = h.context.fetch.progress().run;
    // The probe reads the first page before the workers start; the rate counts from their
    // start (seen within a heartbeat), the time from the click.
    FetchFigures f;
    QElapsedTimer sinceClick;
    f.loop = bench::runLoop(
        [&] {
            sinceClick.start();
            button->click();
            f.clickMs = static_cast<double>(sinceClick.nsecsElapsed()) / 1e6;
        },
        [&] {
            const auto p = h.context.fetch.progress();
            if (f.workersStarted < 0 && p.run != runBefore && p.state != jobs::JobState::Idle)
                f.workersStarted = static_cast<double>(sinceClick.nsecsElapsed()) / 1e9;
            return p.run != runBefore && !p.probing && p.state == jobs::JobState::Idle &&
                   button->text() == idle;
        },
        checkMs);
    h.window->model()->catchUp();
    return f;
}

int run(bench::WindowHarness& h, const platform::Settings& settings, int workers, double share,
        const User& user, bench::Figures& figures) {
    const int pages = (user.shares + 19) / 20;
    h.type("编辑框_百度云ID", user.uk);
    h.type("编辑框_线程", std::to_string(workers).c_str());
    h.type("编辑框_间隔", "0");
    h.type("编辑框_获取开始", "0");
    // The rate and the stalls from a run with the heartbeat, the CPU from one without it.
    const FetchFigures timed = fetchOnce(h, bench::kHeartbeatMs);
    const bool timedRight = rowsRight(h.context.rows, user);
    const FetchFigures quiet = fetchOnce(h, bench::kQuietCheckMs);
    const bool quietRight = rowsRight(h.context.rows, user);

    bool networkOk = false;
    double networkCpu = 0;
    const double networkRate = bench::networkOnlyRate(
        workers, pages,
        [&](int page) {
            return harvest::readShareHomeBody(settings, user.uk, std::to_string(page * 20))
                       .find("records\"") != Text::npos;
        },
        &networkOk, &networkCpu);

    const bench::LoopFigures& f = timed.loop;
    const double bound = workers / (2.0 * kLatencyMs / 1000.0);
    const double rate = pages / (f.seconds - std::max(0.0, timed.workersStarted));
    std::printf("workers: %d, %d shares (%d pages)\n", workers, user.shares, pages);
    figures.check("rows fetched = shares, numbered, each with its link", timedRight);
    figures.check("and again in the run without the heartbeat", quietRight);
    figures.check("network-only client read every page", networkOk);
    figures.info("fetch time (start click to idle button)", f.seconds, "s");
    figures.info("of it the probe (first page, before the workers)", timed.workersStarted, "s");
    figures.info("latency bound (workers / (2 x latency))", bound, "pages/s");
    figures.info("network-only client, % of latency bound", 100.0 * networkRate / bound, "%");
    figures.atLeast("pages per second through the window, % of latency bound", 100.0 * rate / bound,
                    100.0 * share, "%");
    figures.atMost("program CPU per fetched page (run without the heartbeat)",
                   1000.0 * quiet.loop.processCpuSeconds / pages, 0.5, "ms");
    figures.info("network-only client CPU per page (transport and kernel)", 1000.0 * networkCpu / pages,
                 "ms");
    if (workers == 10)
        figures.atMost("GUI-thread CPU for the whole fetch (run without the heartbeat)",
                       quiet.loop.guiCpuSeconds, 0.3, "s");
    figures.atMost("longest GUI-thread stall, start click included", f.longestStallMs, 30, "ms");
    figures.info("of it the start click itself", timed.clickMs, "ms");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::EmulatorProcess emulator(scenario(), kLatencyMs, 8);
    if (emulator.port() == 0) {
        std::fprintf(stderr, "bench_fetch: the emulator did not start\n");
        return 1;
    }
    net::initCurlLibrary();
    bench::preferOffscreen();
    bench::Figures figures;
    {
        QApplication app(argc, argv);
        platform::Settings settings;
        settings.driveBase = emulator.base();
        bench::WindowHarness harness(settings);
        std::printf("latency per answer: %d ms, emulator in a child process\n", kLatencyMs);
        // Worker counts on the command line run only those (for a profiler).
        const int only = argc > 1 ? std::atoi(argv[1]) : 0;
        for (const Bounds b :
             {Bounds{10, 0.97, kUsers[0]}, Bounds{50, 0.97, kUsers[0]}, Bounds{200, 0.90, kUsers[1]}})
            if (only == 0 || only == b.workers)
                run(harness, settings, b.workers, b.ofLatencyBound, b.user, figures);
        std::fflush(stdout);
    }
    return figures.exitCode();
}
