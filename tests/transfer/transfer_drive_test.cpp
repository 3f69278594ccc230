// One share at a time against the emulated drive, checked on what the drive received.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "net/network.h"
#include "net/request_scope.h"
#include "net/web_request.h"
#include "text/encoding.h"
#include "transfer/classic_transfer.h"
#include "transfer_fixture.h"

namespace tarv::transfer::testing {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// A port of 127.0.0.1 that nothing listens on: connecting to it is refused.
std::uint16_t closedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();  // closed again when the acceptor goes
}

const char* const kQqAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/47.0.2526.80 "
    "Safari/537.36 Core/1.47.640.400 QQBrowser/9.4.8309.400";

nlohmann::json shares() {
    return nlohmann::json::array({
        {{"shareid", "11"}, {"title", "tom"}, {"path", "/电影/Tom & Jerry@1.mp4"}},
        {{"shareid", "12"}, {"title", "dot"}, {"path", "/docs/a@b·c.txt"}, {"password", "ab12"}},
        {{"shareid", "13"}, {"title", "six"}, {"path", "/docs/six.txt"}, {"password", "abcdef"}},
        {{"shareid", "14"}, {"title", "gone"}, {"password", "gg11"}, {"deleted", true}},
        {{"shareid", "15"}, {"title", "code"}, {"password", "zz99"}, {"vcode", true}},
        {{"shareid", "16"}, {"title", "other"}, {"path", "/docs/other.txt"}, {"password", "qq11"}},
        // One share per link form of the reader, so each transfer is a first one.
        {{"shareid", "21"}, {"title", "f1"}, {"path", "/f/21.txt"}, {"password", "ab21"}},
        {{"shareid", "22"}, {"title", "f2"}, {"path", "/f/22.txt"}, {"password", "ab22"}},
        {{"shareid", "23"}, {"title", "f3"}, {"path", "/f/23.txt"}, {"password", "ab23"}},
        {{"shareid", "24"}, {"title", "f4"}, {"path", "/f/24.txt"}, {"password", "ab24"}},
        {{"shareid", "25"}, {"title", "f5"}, {"path", "/f/25.txt"}, {"password", "ab25"}},
        {{"shareid", "26"}, {"title", "f6"}, {"path", "/f/26.txt"}, {"short", "1o26"}},
        {{"shareid", "27"}, {"title", "f7"}, {"path", "/f/27.txt"}, {"short", "1o27"}},
        {{"shareid", "28"}, {"title", "f8"}, {"path", "/f/28.txt"}, {"short", "1o28"}},
        {{"shareid", "29"}, {"title", "f9"}, {"path", "/f/29.txt"}, {"short", "1o29"}},
        {{"shareid", "30"}, {"title", "f10"}, {"path", "/f/30.txt"}, {"password", "ab30"}},
    });
}

class TransferDriveTest : public DriveTest {
  protected:
    void SetUp() override { startDrive(shares()); }

    std::string host() const { return platform::hostOf(drive->baseUrl()); }
    std::string transferQuery(const std::string& shareid) const {
        return "/share/transfer?shareid=" + shareid + "&from=" + kUk + "&bdstoken=" + account.bdstoken() +
               "&channel=chunlei&clienttype=0&web=1&app_id=250528&logid=";
    }
    // Header lines without the Cookie line, whose value the caller checks by itself.
    static Lines withoutCookie(const emulator::LoggedRequest& r) {
        Lines lines;
        for (const auto& line : r.headers)
            if (line.first != "Cookie") lines.push_back(line);
        return lines;
    }
    Lines sharePageLines(const std::string& encoding) const {
        return {{"Host", host()},
                {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8"},
                {"Accept-Encoding", encoding},
                {"Accept-Language", "zh-CN,zh;q=0.8"},
                {"Cache-Control", "no-cache"},
                {"Connection", "keep-alive"},
                {"Pragma", "no-cache"},
                {"Upgrade-Insecure-Requests", "1"},
                {"User-Agent", kQqAgent}};
    }
    Lines verifyLines(const std::string& referer) const {
        return {{"Host", host()},
                {"Accept", "*/*"},
                {"Accept-Encoding", "deflate"},
                {"Accept-Language", "zh-CN,zh;q=0.8"},
                {"Cache-Control", "no-cache"},
                {"Connection", "keep-alive"},
                {"Content-Type", "application/x-www-form-urlencoded"},
                {"Origin", drive->baseUrl()},
                {"Pragma", "no-cache"},
                {"Referer", referer},
                {"User-Agent", kQqAgent},
                {"X-Requested-With", "XMLHttpRequest"}};
    }
};

TEST_F(TransferDriveTest, OpenShareRequestByRequest) {
    cookies.add(drive->baseUrl(), "BDUSS", "browser", true);
    const Text login = account.cookies();
    const Text answer = transferClassicShare(session, openLink("11"), folder);
    EXPECT_EQ(transferStatusText(answer), TXT("√转存成功")) << answer;
    EXPECT_TRUE(inDrive(std::string("/") + kFolder + "/Tom & Jerry@1.mp4"));
    // The browser's drive cookies are gone; the account's own stay as they were.
    EXPECT_EQ(cookies.allCookies(drive->baseUrl()), "");
    EXPECT_EQ(account.cookies(), login);

    const auto log = drive->log();
    ASSERT_EQ(log.size(), 2u);
    const Lines defaults = {{"Host", host()},
                            {"Referer", drive->baseUrl() + "/"},
                            {"User-Agent", kQqAgent},
                            {"Content-Type", "application/x-www-form-urlencoded"}};
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/share/link?shareid=11&uk=" + std::string(kUk));
    EXPECT_EQ(log[0].headers, defaults);
    EXPECT_EQ(log[0].body, "");

    const std::string body =
        "filelist=%5B%22%2F%E7%94%B5%E5%BD%B1%2FTom+%26+Jerry%401.mp4%22%5D&path=%2F" + std::string(kFolder);
    EXPECT_EQ(log[1].method, "POST");
    EXPECT_EQ(log[1].target.substr(0, transferQuery("11").size()), transferQuery("11"));
    EXPECT_GT(log[1].target.size(), transferQuery("11").size());  // a log id follows
    Lines expected = defaults;
    expected.push_back({"Cookie", login});
    expected.push_back({"Content-Length", std::to_string(body.size())});
    EXPECT_EQ(log[1].headers, expected);
    EXPECT_EQ(log[1].body, body);
}

TEST_F(TransferDriveTest, ProtectedShareRequestByRequest) {
    const Text login = account.cookies();
    const Text answer = transferClassicShare(session, protectedCell("12", "ab12"), folder);
    EXPECT_EQ(transferStatusText(answer), TXT("√转存成功")) << answer;
    EXPECT_TRUE(inDrive(std::string("/") + kFolder + "/a@b·c.txt"));

    const auto log = drive->log();
    ASSERT_EQ(log.size(), 6u);
    const std::string link = "/s/1p12";
    const std::string init = drive->baseUrl() + "/share/init?shareid=12&uk=" + kUk;

    // The first visit of the link: the routine's own header block, no cookies; it collects
    // the share cookies.
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, link);
    EXPECT_EQ(headerValue(log[0], "Cookie"), "");
    EXPECT_EQ(log[0].headers.at(0), std::make_pair(std::string("Host"), host()));
    const std::string shareCookies = headerValue(log[1], "Cookie");
    EXPECT_NE(shareCookies.find("BAIDUID="), std::string::npos);

    // The second and third visits send the share page block, whose two forms differ in the
    // space of one line.
    EXPECT_EQ(log[1].target, link);
    EXPECT_EQ(withoutCookie(log[1]), sharePageLines("deflate, sdch"));
    EXPECT_EQ(log[2].target, link);
    EXPECT_EQ(withoutCookie(log[2]), sharePageLines("deflate, sdch"));
    EXPECT_EQ(headerValue(log[2], "Cookie"), shareCookies);
    EXPECT_EQ(log[1].headers.back().first, "Cookie");

    // The verify request to the init page's address, the password not encoded.
    EXPECT_EQ(log[3].method, "POST");
    const std::string verify = "/share/verify?shareid=12&uk=" + std::string(kUk) + "&t=";
    ASSERT_EQ(log[3].target.substr(0, verify.size()), verify);
    const std::string rest = log[3].target.substr(verify.size());
    EXPECT_EQ(rest.size(), 13 + std::string("&channel=chunlei&clienttype=0&web=1&logid=").size()) << rest;
    EXPECT_EQ(rest.substr(13), "&channel=chunlei&clienttype=0&web=1&logid=");
    Lines verifyExpected = verifyLines(init);
    verifyExpected.push_back({"Cookie", shareCookies});
    verifyExpected.push_back({"Content-Length", "26"});
    EXPECT_EQ(log[3].headers, verifyExpected);
    EXPECT_EQ(log[3].body, "pwd=ab12&vcode=&vcode_str=");

    // The init page with the password cookie alone and the block as stored.
    EXPECT_EQ(log[4].method, "GET");
    EXPECT_EQ(log[4].target, "/share/init?shareid=12&uk=" + std::string(kUk));
    Lines initExpected = verifyLines("{R}");
    // The verify answer's cookie text, "BDCLND=…; ", as the Cookie line carries it.
    const std::string grant = headerValue(log[4], "Cookie");
    ASSERT_EQ(grant.substr(0, 7), "BDCLND=");
    ASSERT_EQ(grant.back(), ';');
    initExpected.push_back({"Cookie", grant});
    EXPECT_EQ(log[4].headers, initExpected);
    EXPECT_EQ(log[4].body, "");

    // The transfer with the merged account cookies and "@" unencoded.
    const std::string body = "filelist=%5B%22%2Fdocs%2Fa@b%C2%B7c.txt%22%5D&path=%2F" + std::string(kFolder);
    EXPECT_EQ(log[5].method, "POST");
    EXPECT_EQ(log[5].target.substr(0, transferQuery("12").size()), transferQuery("12"));
    const Lines transferExpected = {
        {"Host", host()},
        {"Accept", "*/*"},
        {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Referer", drive->baseUrl() + "/s/1opH4h"},
        {"Accept-Language", "zh-cn"},
        {"Accept-Encoding", "deflate"},
        {"User-Agent", "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"},
        {"Connection", "Keep-Alive"},
        {"Cache-Control", "no-cache"},
        {"Cookie", grant + " ;" + login},
        {"Content-Length", std::to_string(body.size())}};
    EXPECT_EQ(log[5].headers, transferExpected);
    EXPECT_EQ(log[5].body, body);
    EXPECT_EQ(account.cookies(), grant + " ;" + login);
}

TEST_F(TransferDriveTest, VerifyCarriesTheTrueLength) {
    const Text answer = transferClassicShare(session, protectedCell("13", "abcdef"), folder);
    EXPECT_EQ(transferStatusText(answer), TXT("√转存成功")) << answer;
    const auto log = drive->log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3].body, "pwd=abcdef&vcode=&vcode_str=");
    EXPECT_EQ(headerValue(log[3], "Content-Length"), "28");
}

TEST_F(TransferDriveTest, EarlyAnswers) {
    struct Case {
        Text cell;
        Text answer;
        size_t requests;
    };
    const Case cases[] = {
        {protectedCell("14", "gg11"), TXT("文件不存在"), 2},  // deleted: no redirect
        {protectedCell("99", "gg11"), TXT("文件不存在"), 2},  // no such share
        {protectedCell("15", "zz99"), TXT("要输入验证码"), 4},
        {protectedCell("12", "nope"), TXT("密码有问题"), 4},
    };
    const Text login = account.cookies();
    for (const Case& c : cases) {
        drive->clearLog();
        EXPECT_EQ(transferClassicShare(session, c.cell, folder), c.answer) << toUtf8(c.cell);
        EXPECT_EQ(drive->log().size(), c.requests) << toUtf8(c.cell);
    }
    EXPECT_EQ(account.cookies(), login);
}

TEST_F(TransferDriveTest, EarlyAnswersSayWhatTheDriveAnswered) {
    const Text deleted = TXT("文件不存在：分享链接没有转向提取码页（HTTP 200，百度网盘-链接不存在）");
    struct Case {
        Text cell;
        Text detail;
    };
    const Case cases[] = {
        {protectedCell("14", "gg11"), deleted},
        {protectedCell("99", "gg11"), deleted},
        {TXT("链接: ") + drive->baseUrl() + TXT(" 密码："), TXT("文件不存在：单元格里没有分享地址")},
        {protectedCell("15", "zz99"), TXT("要输入验证码：errno -62")},
        {protectedCell("12", "nope"), TXT("密码有问题：errno -9")},
        {protectedCell("12", "ab12"), ""},
    };
    for (const Case& c : cases) {
        Text detail = "stale";
        transferClassicShare(session, c.cell, folder, &detail);
        EXPECT_EQ(detail, c.detail) << toUtf8(c.cell);
    }
}

// Faults of the emulator on one path; the status never shows the drive's page, the detail
// says why.
TEST_F(TransferDriveTest, NetworkTroubleShowsInTheDetail) {
    const net::Network quick({.limits = {2000, 1, 3000}});
    const net::ScopedNetwork onQuick(quick);
    const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort());
    struct Case {
        Text cell;
        const char* path;
        const char* fault;
        Text status;
        Text detail;  // the whole detail, or with exact unset its start
        bool exact = true;
    };
    const Case cases[] = {
        {openLink("11"), "/share/transfer", "500", TXT("×转存错误"),
         TXT("HTTP 500：500 Internal Server Error")},
        {openLink("11"), "/share/transfer", "drop", TXT("×"), "", false},
        {openLink("11"), "/share/transfer", "stall", TXT("×"), "", false},
        {openLink("11"), "/share/link", "500", TXT("×转存错误"), TXT("分享页里没有分享号，分享页：HTTP 500")},
        {refused + "/share/link?shareid=11&uk=" + kUk, "", "", TXT("×转存错误"),
         TXT("分享页里没有分享号，分享页："), false},
        {protectedCell("12", "ab12"), "/s/1p12", "500", TXT("×文件不存在"), TXT("文件不存在：HTTP 500")},
        {protectedCell("12", "ab12"), "/share/verify", "stall", TXT("×密码有问题"), TXT("密码有问题："),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.fault);
        if (*c.path) drive->setFault(c.path, c.fault);
        Text detail;
        const Text answer = transferClassicShare(session, c.cell, folder, &detail);
        if (!c.status.empty()) {
            EXPECT_EQ(transferStatusText(answer), c.status);
        }
        if (c.exact) {
            EXPECT_EQ(detail, c.detail);
        } else {
            EXPECT_TRUE(detail.starts_with(c.detail)) << toUtf8(detail);
            EXPECT_GT(detail.size(), c.detail.size()) << "no words of the network's";
        }
        if (*c.path) drive->setFault(c.path, "");
    }
}

// Cells in the forms users paste reach the drive as the two forms it always read: the
// protected way opens the bare link, the open way asks for it alone.
TEST_F(TransferDriveTest, EveryFormTheLinkReaderKnowsTransfers) {
    const std::string base = drive->baseUrl();
    struct Case {
        Text cell;
        std::string path;
        std::string firstTarget;
        size_t requests;
    };
    const Case cases[] = {
        {TXT("链接：") + base + "/s/1p21" + TXT(" 密码：ab21"), "/f/21.txt", "/s/1p21", 6},
        {base + "/s/1p22?pwd=ab22", "/f/22.txt", "/s/1p22", 6},
        {TXT("链接：") + base + "/s/1p23" + TXT(" 提取码：ab23"), "/f/23.txt", "/s/1p23", 6},
        {base + "/share/init?surl=p24&pwd=ab24", "/f/24.txt", "/share/init?surl=p24", 6},
        {TXT("通过网盘分享的文件：25.txt\n链接: ") + base + "/share/init?surl=p25" +
             TXT(" 提取码: ab25\n--来自分享"),
         "/f/25.txt", "/share/init?surl=p25", 6},
        {base + "/s/1o26", "/f/26.txt", "/s/1o26", 2},
        {TXT("链接：") + base + "/s/1o27" + TXT("。"), "/f/27.txt", "/s/1o27", 2},
        {base + "/share/init?surl=o28", "/f/28.txt", "/share/init?surl=o28", 2},
        // A code after another site's link is not the share's: the open share goes open, the
        // protected one with its own code.
        {base + "/s/1o29 https://example.com/s/1xyz" + TXT(" 密码: rr22"), "/f/29.txt", "/s/1o29", 2},
        {TXT("链接: ") + base + "/s/1p30" + TXT(" 密码: ab30 https://example.com/s/1xyz 密码: rr22"),
         "/f/30.txt", "/s/1p30", 6},
    };
    for (const Case& c : cases) {
        drive->clearLog();
        const Text answer = transferClassicShare(session, c.cell, folder);
        EXPECT_EQ(transferStatusText(answer), TXT("√转存成功")) << toUtf8(c.cell) << ": " << answer;
        EXPECT_TRUE(inDrive(std::string("/") + kFolder + c.path.substr(2))) << toUtf8(c.cell);
        const auto log = drive->log();
        ASSERT_EQ(log.size(), c.requests) << toUtf8(c.cell);
        EXPECT_EQ(log[0].target, c.firstTarget) << toUtf8(c.cell);
        // The password is the one of its share: "ab" and the share's id.
        if (c.requests == 6) {
            EXPECT_EQ(log[3].body, "pwd=ab" + c.path.substr(3, 2) + "&vcode=&vcode_str=");
        }
    }
}

// A transfer without the share's ids could only be refused, or taken for some other share.
TEST_F(TransferDriveTest, OpenShareWithoutDataIsNotTransferred) {
    Text detail;
    TransferTrace trace;
    const Text answer = transferClassicShare(session, openLink("404"), folder, &detail, &trace);
    EXPECT_EQ(transferStatusText(answer), TXT("×转存错误")) << answer;
    EXPECT_TRUE(detail.starts_with(TXT("分享页里没有分享号"))) << toUtf8(detail);
    EXPECT_FALSE(trace.posted);
    const auto log = drive->log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target.rfind("/share/link", 0), 0u);
}

TEST_F(TransferDriveTest, PasswordCookieOfEachShareReplacesTheLast) {
    EXPECT_EQ(transferStatusText(transferClassicShare(session, protectedCell("12", "ab12"), folder)),
              TXT("√转存成功"));
    const Text first = account.cookies();
    drive->clearLog();
    EXPECT_EQ(transferStatusText(transferClassicShare(session, protectedCell("16", "qq11"), folder)),
              TXT("√转存成功"));
    const auto log = drive->log();
    ASSERT_EQ(log.size(), 6u);
    const std::string grant = headerValue(log[4], "Cookie");
    const std::string sent = headerValue(log[5], "Cookie");
    EXPECT_EQ(sent.substr(0, grant.size()), grant);
    EXPECT_EQ(sent.find(textBetween(first, "BDCLND=", ";")), std::string::npos)
        << "the first one's cookie went too";
    EXPECT_EQ(account.cookies(), sent);
}

TEST_F(TransferDriveTest, StalePasswordCookieAtTheEndIsReplaced) {
    account.setCookies(account.cookies() + "; BDCLND=stale");
    EXPECT_EQ(transferStatusText(transferClassicShare(session, protectedCell("12", "ab12"), folder)),
              TXT("√转存成功"));
    EXPECT_EQ(findText(account.cookies(), "stale"), -1);
}

TEST_F(TransferDriveTest, EmptySaveFolderIsTheDriveRoot) {
    folder = "";
    EXPECT_EQ(transferStatusText(transferClassicShare(session, openLink("11"), folder)), TXT("√转存成功"));
    EXPECT_TRUE(inDrive("/Tom & Jerry@1.mp4"));
    const auto log = drive->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].body.substr(log[1].body.size() - 9), "&path=%2F");
    // The same share again is already there.
    EXPECT_EQ(transferStatusText(transferClassicShare(session, openLink("11"), folder)), TXT("×文件已存在"));
}

}  // namespace
}  // namespace tarv::transfer::testing
