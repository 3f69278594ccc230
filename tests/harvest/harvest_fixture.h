#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator.h"
#include "harvest/fetch_job.h"
#include "net/web_request.h"
#include "no_cookies.h"
#include "platform/services.h"
#include "platform/share_list.h"
#include "share_users.h"
#include "support/fake_ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::harvest {

using nlohmann::json;
using platform::Window;

// The emulator, a FakeUi with the form's defaults, and services pointing at both.
class HarvestTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { net::initNetwork(); }

    void start(const json& scenario, int latencyMs = 0) {
        emulator::Options options;
        options.latencyMs = latencyMs;
        options.threads = 8;
        emu = emulator::DriveEmulator::start(scenario, options);
        settings.driveBase = emu->baseUrl();
        settings.searchBase = emu->baseUrl();
        ui.setText(Window::Main, "开始获取", TXT("开始获取"));
        ui.setText(Window::Main, "开始转存", TXT("开始转存"));
        ui.setText(Window::Main, "编辑框_线程", "10");
        ui.setText(Window::Main, "编辑框_间隔", "0");
        ui.setText(Window::Main, "编辑框_获取开始", "0");
        ui.setText(Window::Main, "编辑框_获取页", "5");
    }

    void TearDown() override {
        // The fetch job outlives a test; never leave one running into the next.
        EXPECT_TRUE(waitUntil([] { return fetchProgress().idle; }));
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

    bool fetchIdle() { return fetchProgress().idle && button() == TXT("开始获取"); }
    Text button() { return ui.text(Window::Main, "开始获取"); }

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
        for (int r = 0; r < ui.shareList().count(); ++r) cells.push_back(ui.shareList().cell(r, c));
        return cells;
    }
    void expectNumberedInOrder() {
        const auto numbers = column(0);
        for (int i = 0; i < static_cast<int>(numbers.size()); ++i)
            EXPECT_EQ(numbers[i], std::to_string(i + 1));
    }

    std::unique_ptr<emulator::DriveEmulator> emu;
    testing::FakeUi ui;
    testing::NoCookies cookies;
    platform::Settings settings;
    platform::Services services{ui, cookies, settings};
};

}  // namespace tarv::harvest
