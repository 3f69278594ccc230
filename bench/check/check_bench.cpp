// A check (检测链接) of a list of half open, half protected shares against the emulated drive
// with a fixed latency per answer, compared with what the latency alone allows: each worker
// has one request in flight, and a row costs the requests the emulator's log counts (the
// share page; a protected share adds the redirect and the verify). No transfer goes out.
//
//   bench_check [rows] [workers] [latency-ms]      (2000, 50 and 50 when not given)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "emulator.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "support/emulator_sign_in.h"
#include "support/no_cookies.h"
#include "text/encoding.h"
#include "transfer/row_tries.h"
#include "transfer/transfer_job.h"

namespace {

using namespace tarv;

constexpr const char* kUk = "3000000001";
constexpr double kTargetPercent = 95;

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

// Exits non-zero when a row was not found valid or a transfer went out; a rate under its
// bound is marked, not a failure.
int runProfile(const char* profile, int rows, int workers, int latencyMs) {
    const bool current = std::string(profile) == "current";
    emulator::Options options;
    options.threads = 8;
    auto drive = emulator::DriveEmulator::start(scenario(rows, profile), options);
    session::Account account;
    if (!testing::signInThroughForm(drive->baseUrl(), account)) {
        std::fprintf(stderr, "bench_check: cannot sign in to the emulator\n");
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
    for (int i = 0; i < rows; ++i) {
        const std::string id = std::to_string(5000000 + i);
        Text link;
        if (i % 2)
            link = TXT("链接: ") + drive->baseUrl() + "/s/1p" + id + TXT(" 密码: ") + "pw" +
                   std::to_string(10 + i % 90);
        else if (current)
            link = drive->baseUrl() + "/s/1c" + id;
        else
            link = drive->baseUrl() + "/share/link?shareid=" + id + "&uk=" + kUk;
        list.append({"", "share" + id, "", link, ""});
    }
    transfer::TransferJob job({settings, cookies, account, *protocol}, list, {});
    drive->clearLog();

    const auto start = std::chrono::steady_clock::now();
    job.click({.startRow = 0, .workers = workers, .folder = {}, .check = true});
    job.waitUntilIdle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const transfer::TransferJob::Progress state = job.progress();
    int transfers = 0;
    for (const auto& r : drive->log()) transfers += r.target.rfind("/share/transfer", 0) == 0;
    const double requestsPerRow = static_cast<double>(drive->log().size()) / rows;
    const double rate = rows / seconds;
    const double bound = workers * 1000.0 / (requestsPerRow * latencyMs);
    const bool right = state.successCount == rows && state.failureCount == 0 && transfers == 0;
    std::printf(
        "%8s %8d %8d %10.2f %12.1f %10.1f %9.1f%% %13.2f %d/%d valid, %d transfers (bound >= %.0f %%)%s%s\n",
        profile, rows, workers, seconds, rate, bound, 100.0 * rate / bound, requestsPerRow,
        state.successCount, rows, transfers, kTargetPercent,
        100.0 * rate / bound >= kTargetPercent ? "" : "  MISSED", right ? "" : "  WRONG");
    return right ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 50;
    const int latencyMs = argc > 3 ? std::atoi(argv[3]) : 50;
    if (rows < 2 || workers < 1 || latencyMs < 1) {
        std::fprintf(stderr, "usage: bench_check [rows >= 2] [workers >= 1] [latency-ms >= 1]\n");
        return 2;
    }
    net::initCurlLibrary();
    std::printf("a check of half open, half protected shares, %d ms latency per answer\n", latencyMs);
    std::printf("%8s %8s %8s %10s %12s %10s %10s %13s %s\n", "protocol", "rows", "workers", "seconds",
                "per second", "bound", "of bound", "requests/row", "result");
    const int classic = runProfile("classic", rows, workers, latencyMs);
    const int current = runProfile("current", rows, workers, latencyMs);
    return classic != 0 ? classic : current;
}
