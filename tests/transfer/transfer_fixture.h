#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator.h"
#include "net/cookie_store.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "platform/share_list.h"
#include "session/account.h"
#include "support/emulator_sign_in.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "transfer/classic_transfer.h"
#include "transfer/current_transfer.h"
#include "transfer/row_tries.h"

namespace tarv::transfer::testing {

// The browser's cookie store without a browser: one jar per host, domains ignored.
class MemoryCookieStore final : public net::CookieStore {
  public:
    Text scriptCookies(const Text& url) override { return join(url, false); }
    Text allCookies(const Text& url) override { return join(url, true); }
    void setCookie(const Text& url, const Text& name, const Text& data) override {
        std::lock_guard lock(mutex_);
        auto& jar = jars_[hostOf(url)];
        if (data.find("expires=Fri, 1-Jan-1999") != std::string::npos)
            jar.erase(name);
        else
            jar[name] = {data.substr(0, data.find(';')), data.find("HttpOnly") != std::string::npos};
    }
    void add(const std::string& url, const Text& name, const Text& value, bool httpOnly = false) {
        std::lock_guard lock(mutex_);
        jars_[hostOf(url)][name] = {value, httpOnly};
    }

  private:
    struct Cookie {
        Text value;
        bool httpOnly = false;
    };
    static std::string hostOf(const Text& url) { return platform::hostOf(url); }
    Text join(const Text& url, bool withHttpOnly) {
        std::lock_guard lock(mutex_);
        Text text;
        for (const auto& [name, cookie] : jars_[hostOf(url)]) {
            if (cookie.httpOnly && !withHttpOnly) continue;
            if (!text.empty()) text += "; ";
            text += name + "=" + cookie.value;
        }
        return text;
    }
    std::mutex mutex_;
    std::map<std::string, std::map<Text, Cookie>> jars_;
};

// The protocol the test's settings name, looked up at each call, so a test picks it in SetUp.
class SettingsProtocol final : public DriveProtocol {
  public:
    explicit SettingsProtocol(const platform::Settings& settings) : settings_(settings) {}
    std::string_view name() const override { return chosen().name(); }
    session::LoginOutcome signIn(net::CookieStore& cookies, const platform::Settings& settings,
                                 session::Account& account, std::optional<session::Clock::time_point> now,
                                 const std::function<void()>& signedIn) const override {
        return chosen().signIn(cookies, settings, account, now, signedIn);
    }
    TransferOutcome readShare(const TransferSession& session, const Text& cell) const override {
        return chosen().readShare(session, cell);
    }
    TransferOutcome transferShare(const TransferSession& session, const Text& cell, const Text& folder,
                                  const Waiting& waiting = {}) const override {
        return chosen().transferShare(session, cell, folder, waiting);
    }
    std::optional<FolderPage> listFolderPage(const TransferSession& session, const Text& folder,
                                             int page) const override {
        return chosen().listFolderPage(session, folder, page);
    }
    std::optional<std::string> createFolder(const TransferSession& session, const Text& path) const override {
        return chosen().createFolder(session, path);
    }
    MadeShare createShare(const TransferSession& session, const Text& fsId, int period,
                          const Text& code) const override {
        return chosen().createShare(session, fsId, period, code);
    }
    Text statusText(const TransferOutcome& outcome) const override { return chosen().statusText(outcome); }

  private:
    const DriveProtocol& chosen() const {
        return settings_.driveProtocol == "current" ? *current_ : *classic_;
    }
    const platform::Settings& settings_;
    std::unique_ptr<DriveProtocol> classic_ = classicProtocol();
    std::unique_ptr<DriveProtocol> current_ = currentProtocol();
};

inline constexpr const char* kUk = "2000000001";
inline constexpr const char* kFolder = "rorav_1222";

// The demo account with the day's folder, and one user whose shares the tests transfer.
inline nlohmann::json transferScenario(const nlohmann::json& shares) {
    return {
        {"accounts", {{{"name", "demo"}, {"password", "demo123"}, {"drive", {std::string("/") + kFolder}}}}},
        {"users", {{{"uk", kUk}, {"name", "sharer"}, {"shares", shares}}}}};
}

// An emulated drive, a signed-in account and a list of rows.
class DriveTest : public ::testing::Test {
  protected:
    DriveTest() { rows.setStatusWords(statusWordsOf(protocol)); }

    void startDrive(const nlohmann::json& shares, int latencyMs = 0) {
        net::initCurlLibrary();
        emulator::Options options;
        options.latencyMs = latencyMs;
        options.threads = 8;
        drive = emulator::DriveEmulator::start(transferScenario(shares), options);
        settings.driveBase = drive->baseUrl();
        signIn();
        account.setDefaultHeaders(
            "Referer: " + drive->baseUrl() +
            "/\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 "
            "(KHTML, like Gecko) Chrome/47.0.2526.80 Safari/537.36 Core/1.47.640.400 "
            "QQBrowser/9.4.8309.400\r\nContent-Type: application/x-www-form-urlencoded\r\n");
        drive->clearLog();
    }

    // Signs in through the emulator's form, as the browser would, and reads the token.
    void signIn() {
        ASSERT_TRUE(tarv::testing::signInThroughForm(drive->baseUrl(), account))
            << "the emulator's sign-in failed";
    }

    std::string openLink(const std::string& shareid) const {
        return drive->baseUrl() + "/share/link?shareid=" + shareid + "&uk=" + kUk;
    }
    Text protectedCell(const std::string& shareid, const std::string& password) const {
        return TXT("链接: ") + drive->baseUrl() + "/s/1p" + shareid + TXT(" 密码: ") + password;
    }

    // Paths of the demo account's drive.
    std::vector<std::string> drivePaths() const {
        std::vector<std::string> paths;
        const nlohmann::json state = drive->state();
        for (const auto& [path, entry] : state["accounts"]["demo"]["drive"].items()) paths.push_back(path);
        return paths;
    }
    bool inDrive(const std::string& path) const {
        for (const auto& p : drivePaths())
            if (p == path) return true;
        return false;
    }

    template <typename Condition>
    bool waitFor(Condition condition, std::chrono::seconds bound = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::unique_ptr<emulator::DriveEmulator> drive;
    MemoryCookieStore cookies;
    platform::Settings settings;
    session::Account account;
    SettingsProtocol protocol{settings};
    TransferSession session{settings, cookies, account, protocol};
    platform::ShareList rows;
    Text folder = kFolder;
};

inline std::vector<std::pair<std::string, std::string>> headersOf(const emulator::LoggedRequest& r) {
    return r.headers;
}

inline std::string headerValue(const emulator::LoggedRequest& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return {};
}

}  // namespace tarv::transfer::testing
