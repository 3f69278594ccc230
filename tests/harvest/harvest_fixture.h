#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator.h"
#include "harvest/fetch_job.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "share_users.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

using nlohmann::json;

// The emulator, the settings pointing at it, and the rows the pages are read into.
class HarvestTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { net::initCurlLibrary(); }

    void start(const json& scenario, int latencyMs = 0) {
        emulator::Options options;
        options.latencyMs = latencyMs;
        options.threads = 8;
        emu = emulator::DriveEmulator::start(scenario, options);
        settings.driveBase = emu->baseUrl();
        settings.searchBase = emu->baseUrl();
    }

    template <typename Condition>
    static bool waitUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // One page as a fetch worker reads it, without a pause.
    std::optional<int> read(const std::string& uk, const std::string& page) {
        const auto read = fetchSharePage(settings, rows, uk, page);
        return read ? std::optional<int>(read->lastRow) : std::nullopt;
    }

    // The "start" values of the share page requests (not the cookie requests), in order.
    std::vector<std::string> pageStarts(const std::string& uk = {}) {
        std::vector<std::string> starts;
        for (const auto& r : emu->log()) {
            if (!r.target.starts_with("/wap/share/home?third=0&uk=" + uk)) continue;
            starts.push_back(r.target.substr(r.target.find("&start=") + 7));
        }
        return starts;
    }
    std::vector<Text> column(int c) {
        std::vector<Text> cells;
        for (int r = 0; r < rows.count(); ++r) cells.push_back(rows.cell(r, c));
        return cells;
    }
    void expectNumberedInOrder() {
        const auto numbers = column(0);
        for (int i = 0; i < static_cast<int>(numbers.size()); ++i)
            EXPECT_EQ(numbers[i], std::to_string(i + 1));
    }

    std::unique_ptr<emulator::DriveEmulator> emu;
    platform::Settings settings;
    platform::ShareList rows;
};

}  // namespace tarv::harvest
