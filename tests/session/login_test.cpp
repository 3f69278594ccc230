#include "session/login.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "emulator.h"
#include "net/cookie_store.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "session/account.h"
#include "text/encoding.h"

namespace tarv::session {
namespace {

// A cookie store that answers every address with what the browser holds.
class FixedCookieStore final : public net::CookieStore {
  public:
    Text scriptCookies(const Text&) override {
        std::lock_guard lock(mutex_);
        return plain;
    }
    Text allCookies(const Text& url) override {
        std::lock_guard lock(mutex_);
        asked.push_back(url);
        return full;
    }
    void setCookie(const Text&, const Text&, const Text&) override {}

    std::mutex mutex_;
    Text plain, full;
    std::vector<Text> asked;
};

Clock::time_point localDate(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&t));
}

TEST(FormatMonthDay, FormatsWithoutLeadingZeros) {
    struct Case {
        int month, day, format;
        const char* expected;
    };
    const Case cases[] = {
        {12, 22, 0, "12月22日"}, {12, 22, 1, "12-22"}, {12, 22, 2, "12/22"}, {12, 22, 3, "1222"},
        {1, 5, 3, "15"},         {11, 1, 3, "111"},    {1, 11, 3, "111"},    {1, 5, 0, "1月5日"},
        {12, 22, 4, ""},         {12, 22, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatMonthDay(c.format, localDate(2023, c.month, c.day)), fromUtf8(c.expected))
            << c.month << "/" << c.day << " format " << c.format;
}

TEST(FormatMonthDay, TakesTheCurrentDateWhenNoneIsGiven) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(formatMonthDay(1), std::to_string(local.tm_mon + 1) + "-" + std::to_string(local.tm_mday));
}

class SessionTest : public ::testing::Test {
  protected:
    FixedCookieStore cookies;
    platform::Settings settings;
    Account account;
};

TEST_F(SessionTest, SignedInLooksForTheCookieName) {
    struct Case {
        const char* cookies;
        bool signedIn;
    };
    const Case cases[] = {{"", false},
                          {"BDUSS=abc", true},
                          {"A=1; B=xBDUSSy", true},  // the name inside another value counts too
                          {"bduss=abc", false}};
    for (const Case& c : cases) {
        account.setCookies(c.cookies);
        EXPECT_EQ(account.signedIn(), c.signedIn) << c.cookies;
    }
}

TEST_F(SessionTest, TheDrivePagesOfAUserAndOfTheAccount) {
    settings.driveBase = "http://127.0.0.1:9";
    EXPECT_EQ(userShareHomeAddress(settings, ""), "") << "no uk, no page";
    EXPECT_EQ(userShareHomeAddress(settings, "123456"), "http://127.0.0.1:9/share/home?uk=123456");
    EXPECT_EQ(ownDriveAddress(settings, "rorav_1222"),
              "http://127.0.0.1:9/disk/home#list/path=%2Frorav_1222");
    EXPECT_EQ(ownDriveAddress(settings, ""), "http://127.0.0.1:9/disk/home#list/path=%2F");
}

// The demo account on an emulated drive, signed in inside a browser that holds its cookies.
class ConfirmLoginTest : public SessionTest {
  protected:
    static void SetUpTestSuite() { net::initCurlLibrary(); }

    void SetUp() override {
        drive = emulator::DriveEmulator::start(emulator::demoScenario());
        settings.driveBase = drive->baseUrl();
        const nlohmann::json account = drive->state()["accounts"]["demo"];
        bduss = account["BDUSS"].get<std::string>();
        token = account["bdstoken"].get<std::string>();
        drive->resetDrive("demo");
        drive->clearLog();
    }

    void signInBrowser() {
        std::lock_guard lock(cookies.mutex_);
        cookies.plain = "BAIDUID=B1:FG=1; PANWEB=1";
        cookies.full = "BAIDUID=B1:FG=1; PANWEB=1; BDUSS=" + bduss + "; STOKEN=s1";
    }
    Text signedInCookies() const { return "BAIDUID=B1:FG=1; PANWEB=1; BDUSS=" + bduss + "; STOKEN=s1"; }

    bool driveHas(const std::string& path) const {
        return drive->state()["accounts"]["demo"]["drive"].contains(path);
    }
    // A press of the login window's button; whether signedIn was told is kept.
    LoginOutcome press(Clock::time_point day) {
        toldSignedIn = false;
        return confirmClassicLogin(cookies, settings, account, day, [this] { toldSignedIn = true; });
    }
    bool toldSignedIn = false;
    std::string header(const emulator::LoggedRequest& r, const std::string& name) {
        for (const auto& [n, v] : r.headers)
            if (n == name) return v;
        return "<none>";
    }

    std::unique_ptr<emulator::DriveEmulator> drive;
    std::string bduss, token;
};

TEST_F(ConfirmLoginTest, CreatesTheDayFolderWithTheThreeRequests) {
    signInBrowser();
    const LoginOutcome outcome = press(localDate(2023, 12, 22));

    EXPECT_EQ(account.cookies(), signedInCookies());
    EXPECT_EQ(account.bdstoken(), token);
    EXPECT_EQ(cookies.asked, std::vector<Text>{drive->baseUrl() + "/"});
    EXPECT_TRUE(toldSignedIn);
    EXPECT_EQ(outcome.result, LoginResult::FolderCreated);
    EXPECT_EQ(outcome.folder, "rorav_1222");
    EXPECT_TRUE(driveHas("/rorav_1222"));
    EXPECT_EQ(loginMessage(outcome),
              fromUtf8("恭喜你，登陆成功！\r\n创建转存路径成功，文件将保存在rorav_1222！"));

    const auto log = drive->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/disk/home");
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].target,
              "/api/list?dir=%2F&bdstoken=" + token +
                  "&num=100&order=time&desc=1&clienttype=0&showempty=0&web=1&page=1&channel=chunlei"
                  "&web=1&app_id=250528");
    EXPECT_EQ(log[2].method, "POST");
    EXPECT_EQ(log[2].target,
              "/api/create?a=commit&channel=chunlei&web=1&app_id=250528&bdstoken=" + token + "&clienttype=0");
    EXPECT_EQ(log[2].body, "path=%2Frorav_1222&isdir=1&block_list=%5B%5D");

    // One browser version for the three requests, the block's lines in its order.
    const std::regex agent(
        R"(Mozilla/5\.0 \(compatible; MSIE ([0-9]+)\.0; Windows NT 6\.1; WOW64; Trident/5\.0\))");
    std::smatch m;
    const std::string firstAgent = header(log[0], "User-Agent");
    ASSERT_TRUE(std::regex_match(firstAgent, m, agent)) << firstAgent;
    const int version = std::stoi(m[1]);
    EXPECT_GE(version, 1);
    EXPECT_LE(version, 12);
    for (const auto& request : log) {
        std::vector<std::string> names;
        for (const auto& [name, value] : request.headers) names.push_back(name);
        std::vector<std::string> expected{"Host", "User-Agent", "Connection", "Accept-Language", "Cookie"};
        if (request.method == "POST") expected.push_back("Content-Length");
        EXPECT_EQ(names, expected) << request.target;
        EXPECT_EQ(header(request, "Host"), platform::hostOf(drive->baseUrl()));
        EXPECT_EQ(header(request, "User-Agent"), firstAgent);
        EXPECT_EQ(header(request, "Connection"), "Keep-Alive");
        EXPECT_EQ(header(request, "Accept-Language"), "zh-CN");
        EXPECT_EQ(header(request, "Cookie"), signedInCookies());
    }
}

TEST_F(ConfirmLoginTest, FindsAFolderThatIsThereAlready) {
    signInBrowser();
    press(localDate(2023, 12, 22));
    drive->clearLog();
    const LoginOutcome again = press(localDate(2023, 12, 22));

    EXPECT_EQ(drive->log().size(), 2u) << "no create request";
    EXPECT_EQ(again.result, LoginResult::FolderFound);
    EXPECT_EQ(again.folder, "rorav_1222");
    EXPECT_EQ(loginMessage(again), fromUtf8("恭喜你，登陆成功！\r\n文件将保存在rorav_1222！"));
}

TEST_F(ConfirmLoginTest, ALongerFolderNameCountsAsPresent) {
    signInBrowser();
    press(localDate(2023, 11, 15));
    ASSERT_TRUE(driveHas("/rorav_1115"));
    drive->clearLog();
    const LoginOutcome outcome = press(localDate(2023, 11, 1));  // rorav_111 is part of rorav_1115
    EXPECT_EQ(drive->log().size(), 2u);
    EXPECT_FALSE(driveHas("/rorav_111"));
    EXPECT_EQ(outcome.result, LoginResult::FolderFound);
    EXPECT_EQ(outcome.folder, "rorav_111");
}

TEST_F(ConfirmLoginTest, AFailedCreateLeavesTheAppsFolder) {
    signInBrowser();
    drive->setFault("/api/create", "500");
    const LoginOutcome outcome = press(localDate(2023, 12, 22));

    EXPECT_EQ(drive->log().size(), 3u);
    EXPECT_EQ(outcome.result, LoginResult::FolderNotCreated);
    EXPECT_EQ(outcome.folder, "apps");
    EXPECT_EQ(loginMessage(outcome), fromUtf8("恭喜你，登陆成功！\r\n创建转存路径失败，请自行创建文件夹！"));
    EXPECT_TRUE(account.signedIn()) << "signed in all the same";
}

TEST_F(ConfirmLoginTest, WithoutBdussNothingIsSentUntilASecondPress) {
    {
        std::lock_guard lock(cookies.mutex_);
        cookies.plain = "BAIDUID=B1:FG=1";
        cookies.full = "BAIDUID=B1:FG=1";
    }
    const LoginOutcome failed = press(localDate(2023, 12, 22));
    EXPECT_EQ(account.cookies(), "BAIDUID=B1:FG=1") << "kept even though the sign-in failed";
    EXPECT_TRUE(drive->log().empty());
    EXPECT_FALSE(toldSignedIn);
    EXPECT_EQ(failed.result, LoginResult::NoSignInCookie);
    EXPECT_EQ(loginMessage(failed), fromUtf8("登陆失败，请重新登陆！"));

    signInBrowser();
    const LoginOutcome second = press(localDate(2023, 12, 22));
    EXPECT_EQ(account.cookies(), signedInCookies());
    EXPECT_EQ(second.folder, "rorav_1222");
}

TEST_F(ConfirmLoginTest, AnUnknownSignInStillSendsTheRequestsWithAnEmptyToken) {
    {
        std::lock_guard lock(cookies.mutex_);
        cookies.full = "BDUSS=stale";
    }
    account.setBdstoken("old");
    const LoginOutcome outcome = press(localDate(2023, 12, 22));

    EXPECT_TRUE(account.bdstoken().empty());
    // The home page sends an unknown account to the sign-in page, and the redirect is followed.
    std::vector<std::string> targets;
    for (const auto& request : drive->log())
        targets.push_back(request.target.substr(0, request.target.find('?')));
    EXPECT_EQ(targets, (std::vector<std::string>{"/disk/home", "/", "/api/list", "/api/create"}));
    EXPECT_EQ(drive->log()[2].target.rfind("/api/list?dir=%2F&bdstoken=&num=100", 0), 0u);
    EXPECT_NE(drive->log()[3].target.find("&bdstoken=&clienttype=0"), std::string::npos);
    EXPECT_EQ(outcome.folder, "apps");
}

TEST_F(ConfirmLoginTest, EachRunDrawsItsBrowserVersionFromOneToTwelve) {
    signInBrowser();
    for (int run = 0; run < 6; ++run) {
        drive->clearLog();
        press(localDate(2023, 12, 22));
        const auto log = drive->log();
        ASSERT_EQ(log.size(), run == 0 ? 3u : 2u);
        for (const auto& request : log)
            EXPECT_EQ(header(request, "User-Agent"), header(log[0], "User-Agent"));
        const std::string agent = header(log[0], "User-Agent");
        const int version = std::stoi(agent.substr(agent.find("MSIE ") + 5));
        EXPECT_GE(version, 1);
        EXPECT_LE(version, 12);
    }
}

}  // namespace
}  // namespace tarv::session
