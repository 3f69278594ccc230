// Transfer runs over a list of half open, half protected shares against the emulated
// drive with a fixed latency per answer, compared with what the latency alone allows:
// under the classic protocol an open share is two requests one after the other, a
// protected one six; under the current protocol the requests per row are counted from
// the emulator's log (list and transfer; a protected share adds the verify), and then by
// kind of row, with the rows a second a real drive's allowance of 4 requests a second leaves.
//
// Every run gives each worker the same number of rows, so the figure is the steady rate
// rather than mostly the last round, where workers finish one by one.
//
//   bench_transfer [rows-a-worker] [latency-ms]      (100 and 50 when not given)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "emulator.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "requests_per_row.h"
#include "session/account.h"
#include "support/emulator_sign_in.h"
#include "support/no_cookies.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "transfer/row_tries.h"
#include "transfer/transfer_job.h"

namespace {

using namespace tarv;

constexpr const char* kUk = "3000000001";

nlohmann::json scenario(int rows, const char* profile) {
    nlohmann::json shares = nlohmann::json::array();
    for (int i = 0; i < rows; ++i) {
        nlohmann::json share = {{"shareid", std::to_string(5000000 + i)},
                                {"path", "/bench/file" + std::to_string(i) + ".bin"}};
        if (i % 2) share["password"] = "pw" + std::to_string(10 + i % 90);
        shares.push_back(share);
    }
    return {{"profile", profile},
            {"accounts", {{{"name", "demo"}, {"password", "demo123"}}}},
            {"users", {{{"uk", kUk}, {"shares", shares}}}}};
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One profile's runs, each worker count against the bound its requests per row allow.
// Exits non-zero when a row did not succeed; a rate under its bound is marked, not a failure.
int runProfile(const char* profile, int rowsPerWorker, int latencyMs, std::initializer_list<int> workerCounts,
               double targetPercent) {
    const bool current = std::string(profile) == "current";
    emulator::Options options;
    options.threads = 8;
    const int mostRows = rowsPerWorker * std::max(workerCounts);
    auto drive = emulator::DriveEmulator::start(scenario(mostRows, profile), options);
    session::Account account;
    if (!testing::signInThroughForm(drive->baseUrl(), account)) {
        std::fprintf(stderr, "bench_transfer: cannot sign in to the emulator\n");
        return 1;
    }
    drive->setLatency(latencyMs);

    testing::NoCookies cookies;
    platform::Settings settings;
    settings.driveBase = drive->baseUrl();
    settings.driveProtocol = profile;
    platform::ShareList list;
    const auto protocol = current ? transfer::currentProtocol() : transfer::classicProtocol();
    list.setStatusWords(transfer::statusWordsOf(*protocol));
    transfer::TransferJob job({settings, cookies, account, *protocol}, list, {});
    const auto fill = [&](int rows) {
        list.clear();
        for (int i = 0; i < rows; ++i) {
            const std::string id = std::to_string(5000000 + i);
            const std::string password = "pw" + std::to_string(10 + i % 90);
            Text link;
            if (i % 2)
                link = TXT("链接: ") + drive->baseUrl() + "/s/1p" + id + TXT(" 密码: ") + password;
            else if (current)
                link = drive->baseUrl() + "/s/1c" + id;
            else
                link = drive->baseUrl() + "/share/link?shareid=" + id + "&uk=" + kUk;
            list.append({"", "share" + id, "", link, ""});
        }
    };

    std::printf("%s protocol: %d rows a worker (half open, half protected), %d ms latency per answer\n",
                profile, rowsPerWorker, latencyMs);
    std::printf("%8s %12s %12s %10s %10s %13s %16s %s\n", "workers", "seconds", "per second", "bound",
                "of bound", "requests/row", "cpu ms/1000", "succeeded");
    int result = 0;
    for (const int workers : workerCounts) {
        const int rows = rowsPerWorker * workers;
        const int openRows = (rows + 1) / 2;
        const int protectedRows = rows / 2;
        fill(rows);
        drive->resetDrive("demo");
        drive->clearLog();

        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // Into the drive's root, which an emptied drive still has.
        job.click({.startRow = 0, .workers = workers, .folder = {}});
        job.waitUntilIdle();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds() - cpuBefore;
        const transfer::TransferJob::Progress state = job.progress();
        const double rate = rows / seconds;
        // The classic protocol's requests are fixed; the current one's are what the drive saw.
        const double requestsPerRow = current ? static_cast<double>(drive->log().size()) / rows
                                              : (2.0 * openRows + 6.0 * protectedRows) / rows;
        // Each worker has one request in flight at a time, each answer takes the latency.
        const double bound = workers * 1000.0 / (requestsPerRow * latencyMs);
        const bool right = state.successCount == rows && state.failureCount == 0;
        if (!right) result = 1;
        std::printf("%8d %12.2f %12.1f %10.1f %9.1f%% %13.2f %16.1f %d/%d (bound >= %.0f %%)%s%s\n", workers,
                    seconds, rate, bound, 100.0 * rate / bound, requestsPerRow, 1000.0 * 1000.0 * cpu / rows,
                    state.successCount, rows, targetPercent,
                    100.0 * rate / bound >= targetPercent ? "" : "  MISSED", right ? "" : "  WRONG");
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int rowsPerWorker = argc > 1 ? std::atoi(argv[1]) : 100;
    const int latencyMs = argc > 2 ? std::atoi(argv[2]) : 50;
    if (rowsPerWorker < 2 || latencyMs < 1) {
        std::fprintf(stderr, "usage: bench_transfer [rows-a-worker >= 2] [latency-ms >= 1]\n");
        return 2;
    }
    net::initCurlLibrary();
    const int classic = runProfile("classic", rowsPerWorker, latencyMs, {10, 50}, 97);
    std::printf("\n");
    const int current = runProfile("current", rowsPerWorker, latencyMs, {50}, 95);
    std::printf(
        "cpu time is the whole process's, the emulated drive included (no bound: see "
        "bench_window_transfer)\n");
    const bool perRow = bench::printRequestsPerRow(std::min(rowsPerWorker, 50));
    return classic != 0 ? classic : current != 0 ? current : perRow ? 0 : 1;
}
