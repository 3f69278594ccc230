// The sign-in under the current protocol against the emulated drive of today.
#include "session/current_login.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator.h"
#include "net/cookie_store.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "session/login.h"
#include "support/emulator_sign_in.h"
#include "text/encoding.h"
#include "text/text_ops.h"

namespace tarv::session {
namespace {

class BrowserCookies final : public net::CookieStore {
  public:
    Text scriptCookies(const Text&) override { return held(); }
    Text allCookies(const Text&) override { return held(); }
    void setCookie(const Text&, const Text&, const Text&) override {}
    void hold(const Text& cookies) {
        std::lock_guard lock(mutex_);
        cookies_ = cookies;
    }

  private:
    Text held() {
        std::lock_guard lock(mutex_);
        return cookies_;
    }
    std::mutex mutex_;
    Text cookies_;
};

Clock::time_point december22() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 22;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

nlohmann::json scenarioWith(const nlohmann::json& drive) {
    return {{"profile", "current"},
            {"accounts", {{{"name", "demo"}, {"password", "demo123"}, {"drive", drive}}}}};
}

class CurrentLoginTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { net::initCurlLibrary(); }

    void start(const nlohmann::json& scenario) {
        drive = emulator::DriveEmulator::start(scenario);
        settings.driveBase = drive->baseUrl();
        settings.driveProtocol = "current";
        Account browser;
        ASSERT_TRUE(tarv::testing::signInThroughForm(drive->baseUrl(), browser));
        signedInCookies = browser.cookies();
        token = browser.bdstoken();
        cookies.hold(signedInCookies);
        drive->clearLog();
    }
    LoginOutcome press() { return confirmCurrentLogin(cookies, settings, account, december22()); }
    std::vector<std::string> driveFolders() const {
        std::vector<std::string> paths;
        const nlohmann::json state = drive->state();
        for (const auto& [path, entry] : state["accounts"]["demo"]["drive"].items()) paths.push_back(path);
        return paths;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> sent;
        for (const auto& r : drive->log()) sent.push_back(r.method + " " + r.target);
        return sent;
    }

    std::unique_ptr<emulator::DriveEmulator> drive;
    BrowserCookies cookies;
    platform::Settings settings;
    Account account;
    Text signedInCookies, token;
};

const char kClient[] = "channel=chunlei&web=1&app_id=250528&clienttype=0";

TEST_F(CurrentLoginTest, ASecondSignInFindsTheFolderInsteadOfMakingARenamedCopy) {
    start(scenarioWith(nlohmann::json::array({"/apps"})));
    const LoginOutcome first = press();
    EXPECT_EQ(first.result, LoginResult::FolderCreated);
    EXPECT_EQ(first.folder, "rorav_1222");
    EXPECT_EQ(account.bdstoken(), token);
    EXPECT_EQ(account.cookies(), signedInCookies);
    const std::string list = "GET /api/list?dir=%2F&bdstoken=" + token +
                             "&order=name&desc=0&page=1&num=1000&showempty=1&" + kClient;
    EXPECT_EQ(targets(),
              (std::vector<std::string>{
                  "GET /api/gettemplatevariable?clienttype=0&app_id=250528&web=1&fields=%5B%22bdstoken%22%5D",
                  list,
                  "POST /api/create?a=commit&bdstoken=" + token + "&" + kClient,
              }));
    EXPECT_EQ(drive->log()[2].body, "path=%2Frorav_1222&isdir=1&block_list=%5B%5D");

    drive->clearLog();
    const LoginOutcome second = press();
    EXPECT_EQ(second.result, LoginResult::FolderFound);
    EXPECT_EQ(second.folder, "rorav_1222");
    EXPECT_EQ(targets().size(), 2u) << "no create on the second sign-in";
    EXPECT_EQ(driveFolders(), (std::vector<std::string>{"/apps", "/rorav_1222"}));
}

TEST_F(CurrentLoginTest, ANameThatOnlyBeginsWithTheFoldersIsNotTheFolder) {
    start(scenarioWith(nlohmann::json::array({"/rorav_1222_旧", "/xrorav_1222"})));
    EXPECT_EQ(press().result, LoginResult::FolderCreated);
    EXPECT_EQ(driveFolders(), (std::vector<std::string>{"/rorav_1222", "/rorav_1222_旧", "/xrorav_1222"}));
}

TEST_F(CurrentLoginTest, WithoutTheTemplateVariableTheTokenComesFromTheHomePage) {
    nlohmann::json scenario = scenarioWith(nlohmann::json::array({"/rorav_1222"}));
    scenario["templateVariable"] = false;
    start(scenario);
    EXPECT_EQ(press().result, LoginResult::FolderFound);
    EXPECT_EQ(account.bdstoken(), token);
    const auto sent = targets();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], "GET /disk/home");
}

TEST_F(CurrentLoginTest, WithoutStokenTheAccountIsNotSignedIn) {
    start(scenarioWith(nlohmann::json::array()));
    cookies.hold(textBetween(signedInCookies, "", "; STOKEN="));
    bool told = false;
    const LoginOutcome outcome =
        confirmCurrentLogin(cookies, settings, account, december22(), [&] { told = true; });
    EXPECT_EQ(outcome.result, LoginResult::NoStoken);
    EXPECT_FALSE(signInDone(outcome));
    EXPECT_FALSE(told);
    EXPECT_FALSE(account.signedIn());
    EXPECT_TRUE(drive->log().empty());
    EXPECT_NE(findText(loginMessage(outcome), "STOKEN"), 0);
}

TEST_F(CurrentLoginTest, AnUnreadableListingCreatesNothing) {
    start(scenarioWith(nlohmann::json::array()));
    drive->setFault("/api/list", "500");
    const LoginOutcome outcome = press();
    EXPECT_EQ(outcome.result, LoginResult::FolderNotCreated);
    EXPECT_EQ(outcome.folder, "apps");
    EXPECT_TRUE(driveFolders().empty());
}

// The store that holds a STOKEN for the drive's parent domain beside the drive host's own.
class TwoDomainCookies final : public net::CookieStore {
  public:
    TwoDomainCookies(Text hostCookies, Text domainCookies)
        : host_(std::move(hostCookies)), domain_(std::move(domainCookies)) {}
    Text scriptCookies(const Text& url) override { return allCookies(url); }
    Text allCookies(const Text& url) override {
        // The parent domain's address reaches only its own cookies; the host's reaches both.
        return findText(url, "//tarv.localhost") > 0 ? domain_ : host_;
    }
    void setCookie(const Text&, const Text&, const Text&) override {}

  private:
    Text host_, domain_;
};

// Two STOKENs in one request make the drive answer -6 everywhere: the host's own is kept. The
// drive is named by a host under a parent domain here, which no server answers: only the
// account's cookies, chosen before any request, are looked at.
TEST(CurrentLoginCookies, OfTwoStokensTheDriveHostsOwnIsKept) {
    const Text before = "BAIDUID=x; BDUSS=signedin";
    const Text stoken = "STOKEN=ofthedrive";
    const Text domainStoken = "STOKEN=fromthepassportdomain";
    platform::Settings settings;
    settings.driveBase = "http://pan.tarv.localhost:9";
    settings.driveProtocol = "current";
    TwoDomainCookies store(before + "; " + domainStoken + "; " + stoken, "BAIDUID=x; " + domainStoken);
    Account account;
    confirmCurrentLogin(store, settings, account, december22());
    EXPECT_EQ(account.cookies(), before + "; " + stoken);
}

TEST(TemplateVariable, TheTokenOnlyFromAGoodAnswer) {
    EXPECT_EQ(bdstokenFromTemplateVariable(R"({"errno":0,"result":{"bdstoken":"abc"}})"), "abc");
    EXPECT_EQ(bdstokenFromTemplateVariable(R"({"errno":"0","result":{"bdstoken":"abc"}})"), "abc");
    EXPECT_EQ(bdstokenFromTemplateVariable(R"({"errno":-6,"result":{"bdstoken":"abc"}})"), "");
    EXPECT_EQ(bdstokenFromTemplateVariable(R"({"errno":0,"result":{"bdstoken":5}})"), "");
    EXPECT_EQ(bdstokenFromTemplateVariable("<html>"), "");
}

}  // namespace
}  // namespace tarv::session
