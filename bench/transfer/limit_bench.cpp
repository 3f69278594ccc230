// A transfer run against the emulated drive's rate limit: 4 requests a second with a burst
// of 8 over the transfers and password checks, 50 ms per answer, [transfer] adaptive = true.
// Prints how many rows failed (none may fail because of the limit) and the transfers a
// second the run reached against the limit's rate (the bound is 90 %). Then what a fresh
// connection per POST costs against a reused one, over plain HTTP and TLS, and the current
// protocol's requests a row by kind, with the rows a second such a limit leaves.
//
//   bench_transfer_limit [rows] [workers]      (2000 and 8 when not given)
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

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
constexpr double kLimitPerSecond = 4;
constexpr int kBurst = 8;
constexpr int kLatencyMs = 50;

nlohmann::json scenario(int rows) {
    nlohmann::json shares = nlohmann::json::array();
    for (int i = 0; i < rows; ++i)
        shares.push_back(
            {{"shareid", std::to_string(5000000 + i)}, {"path", "/bench/file" + std::to_string(i) + ".bin"}});
    return {{"accounts", {{{"name", "demo"}, {"password", "demo123"}}}},
            {"users", {{{"uk", kUk}, {"shares", shares}}}}};
}

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Microseconds per POST, count of them on one handle, each on a fresh connection or not.
double postMicroseconds(const std::string& url, const std::string& caFile, bool fresh, int count) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "filelist=%5B%22%2Fx%22%5D&path=%2F");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_perform(curl);  // the first connection is made either way
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) curl_easy_perform(curl);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(curl);
    return us / count;
}

void freshConnectionCost() {
    std::printf(
        "\nPOST on an open connection against a fresh one each time (emulated drive on 127.0.0.1, no "
        "latency)\n");
    std::printf("%8s %14s %14s %14s\n", "scheme", "reused us", "fresh us", "extra us");
    for (const bool tls : {false, true}) {
        emulator::Options options;
        options.tls = tls;
        auto drive = emulator::DriveEmulator::start(scenario(1), options);
        const std::string url = drive->baseUrl() + "/share/transfer?shareid=1&from=1&bdstoken=x";
        const double reused = postMicroseconds(url, drive->caFile(), false, 300);
        const double fresh = postMicroseconds(url, drive->caFile(), true, 300);
        std::printf("%8s %14.0f %14.0f %14.0f\n", tls ? "https" : "http", reused, fresh, fresh - reused);
    }
    std::printf("a real drive adds a round trip per fresh connection (two or more with TLS)\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int workers = argc > 2 ? std::atoi(argv[2]) : 8;
    if (rows < 1 || workers < 1) {
        std::fprintf(stderr, "usage: bench_transfer_limit [rows >= 1] [workers >= 1]\n");
        return 2;
    }
    net::initCurlLibrary();
    emulator::Options options;
    options.threads = 4;
    auto drive = emulator::DriveEmulator::start(scenario(rows), options);
    session::Account account;
    if (!testing::signInThroughForm(drive->baseUrl(), account)) {
        std::fprintf(stderr, "bench_transfer_limit: cannot sign in to the emulator\n");
        return 1;
    }
    drive->setLatency(kLatencyMs);
    drive->setRateLimit({.perSecond = kLimitPerSecond, .burst = kBurst});

    testing::NoCookies cookies;
    platform::Settings settings;
    settings.driveBase = drive->baseUrl();
    settings.transferAdaptive = true;
    platform::ShareList list;
    for (int i = 0; i < rows; ++i) {
        const std::string id = std::to_string(5000000 + i);
        list.append(
            {"", "share" + id, "", drive->baseUrl() + "/share/link?shareid=" + id + "&uk=" + kUk, ""});
    }
    const auto protocol = transfer::classicProtocol();
    list.setStatusWords(transfer::statusWordsOf(*protocol));
    transfer::TransferJob job({settings, cookies, account, *protocol}, list, {});
    std::printf(
        "transfer run: %d open rows, %d workers, limit %.0f requests/s burst %d, %d ms per answer, "
        "adaptive\n",
        rows, workers, kLimitPerSecond, kBurst, kLatencyMs);
    const auto start = std::chrono::steady_clock::now();
    job.click({.startRow = 0, .workers = workers, .folder = {}});
    job.waitUntilIdle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const transfer::TransferJob::Progress state = job.progress();
    int retried = 0;
    for (const auto& row : list.snapshot())
        retried += row.state && row.state->end == platform::RowEnd::Succeeded && row.state->tries > 1;
    const double rate = state.successCount / seconds;
    std::printf("%10s %10s %10s %12s %12s %10s %10s\n", "seconds", "succeeded", "failed", "throttled",
                "retried rows", "per sec", "of limit");
    std::printf("%10.1f %10d %10d %12d %12d %10.2f %9.1f%%\n", seconds, state.successCount,
                state.failureCount, drive->filterCounts().limited, retried, rate,
                100.0 * rate / kLimitPerSecond);
    std::printf("bounds: failed 0, of limit >= 90%%\n");
    freshConnectionCost();
    return bench::printRequestsPerRow(50) ? 0 : 1;
}
