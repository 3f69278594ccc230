// Transfer runs through the real main window, as a user starts them: sign-in confirmed
// through 确定已登录's operation, the update check, then 开始转存 over 100 rows a worker (half
// open, half protected shares) with 50 and with 200 workers, 50 ms of latency on every answer. The
// emulator runs in a child process, so the CPU figures are the program's own. Beside each
// run: the same job without the window, against the same emulator, on shares of its own.
#include <QAbstractButton>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <queue>
#include <string>
#include <vector>

#include "bench_common.h"
#include "net/web_request.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "support/emulator_sign_in.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "transfer/transfer_job.h"
#include "window_harness.h"

namespace {

using namespace tarv;

// Every run gives each worker the same number of rows, and enough of them that the last round,
// where workers finish one by one, weighs little: the figure is the steady rate, for 200 workers
// as for 50. The in-order ceiling printed beside each run shows what that last round still costs.
constexpr int kRowsPerWorker = 100;
constexpr int kWorkers[] = {50, 200};
constexpr int kLatencyMs = 50;
constexpr const char* kUk = "3000000001";

int rowsFor(int workers) {
    return kRowsPerWorker * workers;
}

// Six sets of shares: for each worker count the window's timed run, its run without the
// heartbeat and the windowless one, each into a drive where none of its files is yet.
constexpr int kRunsPerCount = 3;
constexpr int kSets = kRunsPerCount * 2;
constexpr int kSetSpan = 100000;  // more than any run's rows
int rowsOfSet(int set) {
    return rowsFor(kWorkers[set / kRunsPerCount]);
}

Text shareId(int set, int i) {
    return std::to_string(5000000 + set * kSetSpan + i);
}

nlohmann::json scenario() {
    nlohmann::json shares = nlohmann::json::array();
    for (int set = 0; set < kSets; ++set)
        for (int i = 0; i < rowsOfSet(set); ++i) {
            nlohmann::json share = {{"shareid", shareId(set, i)},
                                    {"path", "/bench/file" + shareId(set, i) + ".bin"}};
            if (i % 2) share["password"] = "pw" + std::to_string(10 + i % 90);
            shares.push_back(share);
        }
    nlohmann::json s = emulator::largeScenario(0);
    s["users"] = {{{"uk", kUk}, {"shares", shares}}};
    return s;
}

void fill(platform::ShareList& list, const std::string& base, int set) {
    list.clear();
    for (int i = 0; i < rowsOfSet(set); ++i) {
        const Text id = shareId(set, i);
        const Text link =
            i % 2 ? TXT("链接: ") + base + "/s/1p" + id + TXT(" 密码: ") + "pw" + std::to_string(10 + i % 90)
                  : Text(base + "/share/link?shareid=" + id + "&uk=" + kUk);
        list.append({"", "share" + id, "", link, ""});
    }
}

double rowBound(int workers) {
    // Each worker has one request in flight at a time, each answer takes the latency: an open
    // share is two requests one after the other, a protected one six.
    const int rows = rowsFor(workers);
    const int openRows = (rows + 1) / 2;
    const int protectedRows = rows / 2;
    const double requestsPerRow = (2.0 * openRows + 6.0 * protectedRows) / rows;
    return workers * 1000.0 / (requestsPerRow * kLatencyMs);
}

// The most the latency allows when rows are taken in list order, as the job takes them: each
// worker takes the next row when its last one is done, and the run ends with its slowest
// worker, so the bound above (all workers busy to the end) is not reachable in full.
double inOrderCeilingPercent(int workers) {
    std::priority_queue<double, std::vector<double>, std::greater<>> freeAt;
    for (int w = 0; w < workers; ++w) freeAt.push(0.0);
    double end = 0;
    const int rows = rowsFor(workers);
    for (int i = 0; i < rows; ++i) {
        const double at = freeAt.top() + (i % 2 ? 6.0 : 2.0) * kLatencyMs / 1000.0;
        freeAt.pop();
        freeAt.push(at);
        end = std::max(end, at);
    }
    return 100.0 * rows / end / rowBound(workers);
}

}  // namespace

int main(int argc, char** argv) {
    bench::EmulatorProcess emulator(scenario(), kLatencyMs, 8);
    if (emulator.port() == 0) {
        std::fprintf(stderr, "bench_window_transfer: the emulator did not start\n");
        return 1;
    }
    net::initCurlLibrary();
    bench::preferOffscreen();
    bench::Figures figures;
    {
        QApplication app(argc, argv);
        platform::Settings settings;
        settings.driveBase = emulator.base();
        settings.updateBase = emulator.base();
        bench::WindowHarness h(settings);
        std::atomic<int> messages{0};
        h.ui.answerWith(
            [&](const Text&, int, const Text&) {
                ++messages;
                return platform::mb::IdOk;
            },
            [](const platform::FileDialog&, bool) { return std::string(); });
        std::printf("transfer runs: %d rows a worker (half open, half protected), %d ms latency per answer\n",
                    kRowsPerWorker, kLatencyMs);

        // What the login browser would hold after a sign-in: the drive's cookies.
        session::Account browser;
        figures.check("sign-in through the emulator's form",
                      testing::signInThroughForm(emulator.base(), browser));
        for (const Text& pair : splitText(browser.cookies(), "; ")) {
            const std::size_t eq = pair.find('=');
            if (eq != Text::npos)
                h.cookies.setCookie(emulator.base() + "/", pair.substr(0, eq),
                                    pair.substr(eq + 1) + "; path=/");
        }
        const bench::LoopFigures signIn =
            bench::runLoop([&] { h.ops.confirmLogin(); }, [&] { return messages.load() >= 1; });
        std::printf("sign-in confirmation:\n");
        figures.check("signed in with a token", h.context.account.signedIn());
        figures.atMost("longest GUI-thread stall", signIn.longestStallMs, 30, "ms");

        const bench::LoopFigures update =
            bench::runLoop([&] { h.ops.startUpdateCheck(); }, [&] { return messages.load() >= 2; });
        std::printf("update check:\n");
        figures.info("time to its answer", update.seconds, "s");
        figures.atMost("longest GUI-thread stall", update.longestStallMs, 30, "ms");

        auto* button = h.control<QAbstractButton>("开始转存");
        const QString idle = QString::fromUtf8("开始转存");
        int set = 0;
        // One run through the window over the next set's rows, from the start click to the
        // idle button.
        const auto transferOnce = [&](int workers, int checkMs, double& clickMs) {
            fill(h.context.rows, emulator.base(), set++);
            h.window->model()->catchUp();
            h.type("编辑框_线程", std::to_string(workers).c_str());
            h.type("编辑框_转存开始", "0");
            h.settle();
            const std::uint64_t runBefore = h.context.transfer.progress().run;
            return bench::runLoop(
                [&] {
                    QElapsedTimer click;
                    click.start();
                    button->click();
                    clickMs = static_cast<double>(click.nsecsElapsed()) / 1e6;
                },
                [&] {
                    const auto p = h.context.transfer.progress();
                    return p.run != runBefore && p.state == jobs::JobState::Idle && button->text() == idle;
                },
                checkMs);
        };
        for (const int workers : kWorkers) {
            const int rows = rowsFor(workers);
            // The rate and the stalls from a run with the heartbeat, the CPU from one without it.
            double clickMs = 0, quietClickMs = 0;
            const bench::LoopFigures f = transferOnce(workers, bench::kHeartbeatMs, clickMs);
            const auto done = h.context.transfer.progress();
            const bench::LoopFigures quiet = transferOnce(workers, bench::kQuietCheckMs, quietClickMs);
            const auto quietDone = h.context.transfer.progress();

            // The same job without the window, on its own shares.
            platform::ShareList alone;
            fill(alone, emulator.base(), set++);
            transfer::TransferJob job(h.context.transferSession(), alone, {});
            const auto start = std::chrono::steady_clock::now();
            job.click({.startRow = 0,
                       .workers = workers,
                       .folder = h.ui.text(platform::Window::Main, "编辑框_转存路径")});
            job.waitUntilIdle();
            const double aloneSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

            // A network-only client: each row's number of requests, one after the other, rows
            // in list order, as plain reads of an open share's page: what the emulator and the
            // network allow before any parsing, cookie or transfer logic.
            bool networkOk = false;
            double networkCpu = 0;
            const double networkRate = bench::networkOnlyRate(
                workers, rows,
                [&](int i) {
                    const Text page =
                        emulator.base() + "/share/link?shareid=" + shareId(set - 1, i / 2 * 2) + "&uk=" + kUk;
                    bool ok = true;
                    for (int r = 0; r < (i % 2 ? 6 : 2); ++r) {
                        net::RequestResult result;
                        net::RequestOptions options;
                        options.result = &result;
                        net::webRequest(page, options);
                        ok = ok && result.status == 200;
                    }
                    return ok;
                },
                &networkOk, &networkCpu);

            const double bound = rowBound(workers);
            std::printf("workers: %d, %d rows\n", workers, rows);
            figures.check("transfers succeeded = rows", done.successCount == rows && done.failureCount == 0);
            figures.check("and again in the run without the heartbeat",
                          quietDone.successCount == rows && quietDone.failureCount == 0);
            figures.check("windowless run: transfers succeeded = rows", job.progress().successCount == rows);
            figures.info("run time (start click to idle button)", f.seconds, "s");
            figures.info("latency bound", bound, "rows/s");
            figures.info("rows in list order, latency alone: ceiling, % of latency bound",
                         inOrderCeilingPercent(workers), "%");
            figures.check("network-only client read every page", networkOk);
            figures.info("network-only client, % of latency bound", 100.0 * networkRate / bound, "%");
            figures.info("the job without the window, % of latency bound",
                         100.0 * rows / aloneSeconds / bound, "%");
            figures.atLeast("rows per second through the window, % of latency bound",
                            100.0 * rows / f.seconds / bound, workers == 50 ? 97 : 90, "%");
            figures.atMost("program CPU per transfer (run without the heartbeat)",
                           1000.0 * quiet.processCpuSeconds / rows, 0.5, "ms");
            figures.info("network-only client CPU per row (the same requests, plain reads)",
                         1000.0 * networkCpu / rows, "ms");
            figures.atMost("longest GUI-thread stall, start click included", f.longestStallMs, 30, "ms");
            figures.info("of it the start click itself", clickMs, "ms");
            figures.info("the longest stall ended at", f.longestStallEndedAt, "s");
        }
        std::fflush(stdout);
    }
    return figures.exitCode();
}
