#include "requests_per_row.h"

#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "emulator.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "support/emulator_sign_in.h"
#include "support/no_cookies.h"
#include "text/encoding.h"
#include "transfer/row_tries.h"
#include "transfer/transfer_job.h"

namespace tarv::bench {

namespace {

constexpr const char* kUk = "3000000002";
// About what the drive allows one account before it answers "too fast".
constexpr double kDriveRequestsPerSecond = 4;

std::string openId(int i) {
    return std::to_string(6000000 + i);
}
std::string lockedId(int i) {
    return std::to_string(7000000 + i);
}
std::string codeOf(int i) {
    return "pw" + std::to_string(10 + i % 90);
}

nlohmann::json scenario(int rows) {
    nlohmann::json shares = nlohmann::json::array();
    for (int i = 0; i < rows; ++i) {
        shares.push_back({{"shareid", openId(i)}, {"path", "/bench/open" + std::to_string(i) + ".bin"}});
        shares.push_back({{"shareid", lockedId(i)},
                          {"path", "/bench/locked" + std::to_string(i) + ".bin"},
                          {"password", codeOf(i)}});
    }
    return {{"profile", "current"},
            {"accounts", {{{"name", "demo"}, {"password", "demo123"}}}},
            {"users", {{{"uk", kUk}, {"shares", shares}}}}};
}

struct Kind {
    const char* name;
    std::function<Text(const std::string& base, int i)> cell;
    double most;  // the bound on requests a row, 0 for none
};

// "list 1.00, transfer 1.00": the requests a row by path, in the order the paths first came.
std::string byPath(const std::vector<emulator::LoggedRequest>& log, int rows) {
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (const auto& r : log) {
        std::string path = r.target.substr(0, r.target.find('?'));
        if (path.rfind("/s/", 0) == 0) path = "/s/…";
        if (counts[path]++ == 0) order.push_back(path);
    }
    std::string text;
    for (const std::string& path : order) {
        char figure[64];
        std::snprintf(figure, sizeof figure, "%s %.2f", path.c_str(),
                      static_cast<double>(counts[path]) / rows);
        text += (text.empty() ? "" : ", ") + std::string(figure);
    }
    return text;
}

}  // namespace

bool printRequestsPerRow(int rows) {
    auto drive = emulator::DriveEmulator::start(scenario(rows), {});
    session::Account account;
    if (!testing::signInThroughForm(drive->baseUrl(), account)) {
        std::fprintf(stderr, "requests per row: cannot sign in to the emulator\n");
        return false;
    }
    testing::NoCookies cookies;
    platform::Settings settings;
    settings.driveBase = drive->baseUrl();
    settings.driveProtocol = "current";
    const auto protocol = transfer::currentProtocol();
    platform::ShareList list;
    list.setStatusWords(transfer::statusWordsOf(*protocol));
    transfer::TransferJob job({settings, cookies, account, *protocol}, list, {});

    const Kind kinds[] = {
        {"open /s/1", [](const std::string& base, int i) { return Text(base + "/s/1c" + openId(i)); }, 2},
        {"code /s/1",
         [](const std::string& base, int i) { return Text(base + "/s/1p" + lockedId(i) + " " + codeOf(i)); },
         3},
        {"fetched open",
         [](const std::string& base, int i) {
             return Text(base + "/share/link?shareid=" + openId(i) + "&uk=" + kUk);
         },
         0},
        {"fetched code",
         [](const std::string& base, int i) {
             return Text(base + "/share/link?shareid=" + lockedId(i) + "&uk=" + kUk + " " + codeOf(i));
         },
         0},
    };
    std::printf("\ncurrent protocol: requests a row by kind (%d rows each, counted from the drive's log)\n",
                rows);
    std::printf("%-14s %13s %16s %6s  %s\n", "kind", "requests/row", "rows/s at 4 r/s", "bound", "by path");
    bool right = true;
    for (const Kind& kind : kinds) {
        list.clear();
        for (int i = 0; i < rows; ++i) list.append({"", "share", "", kind.cell(drive->baseUrl(), i), ""});
        drive->resetDrive("demo");
        drive->clearLog();
        job.click({.startRow = 0, .workers = 4, .folder = {}});
        job.waitUntilIdle();
        const auto log = drive->log();
        const double perRow = static_cast<double>(log.size()) / rows;
        const bool succeeded = job.progress().successCount == rows;
        const bool within = kind.most == 0 || perRow <= kind.most;
        right = right && succeeded && within;
        char bound[16] = "-";
        if (kind.most > 0) std::snprintf(bound, sizeof bound, "<= %.0f", kind.most);
        std::printf("%-14s %13.2f %16.2f %6s  %s%s%s\n", kind.name, perRow, kDriveRequestsPerSecond / perRow,
                    bound, byPath(log, rows).c_str(), within ? "" : "  MISSED", succeeded ? "" : "  WRONG");
    }
    return right;
}

}  // namespace tarv::bench
