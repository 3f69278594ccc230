// The current protocol's transfer against the emulated drive of today, checked on what the
// drive received and on what arrived in the account's drive.
#include "transfer/current_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "drive/current_endpoints.h"
#include "net/cookie_text.h"
#include "session/login.h"
#include "transfer/classic_transfer.h"
#include "transfer/transfer_job.h"
#include "transfer_fixture.h"

namespace tarv::transfer::testing {
namespace {

const char kClient[] = "channel=chunlei&web=1&app_id=250528&clienttype=0";

nlohmann::json currentShares() {
    return nlohmann::json::array({
        {{"shareid", "11"}, {"title", "one"}, {"path", "/电影/Tom & Jerry.mp4"}},
        {{"shareid", "12"}, {"title", "locked"}, {"path", "/docs/locked.txt"}, {"password", "ab12"}},
        {{"shareid", "13"}, {"title", "guarded"}, {"path", "/docs/guarded.txt"}, {"password", "cd34"}},
        {{"shareid", "14"}, {"title", "many"}, {"path", "/合集/六百二十"}, {"files", 620}},
        {{"shareid", "15"}, {"title", "task"}, {"path", "/合集/异步"}, {"files", 3}, {"async", true}},
        {{"shareid", "16"},
         {"title", "task fails"},
         {"path", "/合集/失败"},
         {"files", 2},
         {"async", true},
         {"taskFails", true}},
        {{"shareid", "17"}, {"title", "folders"}, {"path", "/合集/目录"}, {"folders", {300, 300, 10, 10}}},
        {{"shareid", "18"},
         {"title", "locked list"},
         {"path", "/合集/加密"},
         {"files", 150},
         {"password", "ef56"}},
        {{"shareid", "40"}, {"title", "gone 0"}, {"deleted", true}},
        {{"shareid", "41"}, {"title", "gone 1"}, {"deleted", true}},
        {{"shareid", "42"}, {"title", "gone 2"}, {"deleted", true}},
        {{"shareid", "43"}, {"title", "gone 3"}, {"deleted", true}},
        {{"shareid", "51"}, {"title", "form mset"}, {"path", "/f/mset.txt"}, {"pageForm", "mset"}},
        {{"shareid", "52"}, {"title", "form setData"}, {"path", "/f/setData.txt"}, {"pageForm", "setData"}},
        {{"shareid", "53"}, {"title", "form try"}, {"path", "/f/try.txt"}, {"pageForm", "try"}},
        // A page whose JSON writes every non-ASCII character as \uXXXX.
        {{"shareid", "54"},
         {"title", "escaped"},
         {"path", "/f/电影 \"导演剪辑版\"·😀.mp4"},
         {"pageForm", "setData"},
         {"asciiJson", true}},
    });
}

}  // namespace
}  // namespace tarv::transfer::testing

namespace tarv::drive {
// What a failed expectation prints of an outcome.
inline std::ostream& operator<<(std::ostream& out, const TransferOutcome& outcome) {
    return out << "errno " << (outcome.driveErrno ? std::to_string(*outcome.driveErrno) : "-") << " "
               << toUtf8(outcome.detail);
}
}  // namespace tarv::drive

namespace tarv::transfer::testing {
namespace {

class CurrentTransferTest : public DriveTest {
  protected:
    void SetUp() override {
        net::initCurlLibrary();
        nlohmann::json scenario = transferScenario(currentShares());
        scenario["profile"] = "current";
        emulator::Options options;
        options.threads = 8;
        drive = emulator::DriveEmulator::start(scenario, options);
        settings.driveBase = drive->baseUrl();
        settings.driveProtocol = "current";
        signIn();
        drive->clearLog();
    }

    Text link(const std::string& shortId) const { return drive->baseUrl() + "/s/" + shortId; }
    TransferOutcome transfer(const Text& cell, const Waiting& waiting = {}) {
        TransferOutcome outcome = protocol.transferShare(session, cell, folder, waiting);
        detail = outcome.detail;
        return outcome;
    }
    std::vector<std::string> targetsWithout(const std::string& volatilePart = "&t=") const {
        std::vector<std::string> sent;
        for (const auto& r : drive->log()) {
            std::string target = r.target;
            const auto t = target.find(volatilePart);
            if (t != std::string::npos) target.replace(t, target.find('&', t + 1) - t, "&t=T");
            sent.push_back(r.method + " " + target);
        }
        return sent;
    }
    std::string transferTarget(const std::string& shareid) const {
        return "POST /share/transfer?shareid=" + shareid + "&from=" + kUk +
               "&bdstoken=" + account.bdstoken() + "&" + kClient + "&ondup=newcopy";
    }
    // A run of the listed rows on one worker while every transfer's answer is lost after the
    // drive acted; the first row ends found in the folder.
    TransferJob::Progress runWithLostAnswers() {
        drive->setFault("/share/transfer", "lost");
        TransferJob job(session, rows, {});
        EXPECT_EQ(job.click({.startRow = 0, .workers = 1, .folder = folder}), TransferJob::Click::Started);
        job.waitUntilIdle();
        drive->setFault("/share/transfer", "");
        EXPECT_EQ(rows.cell(0, platform::kStatusColumn), TXT("√转存成功"));
        EXPECT_NE(findText(rows.snapshot()[0].statusDetail, TXT("文件已在网盘的文件夹里")), -1)
            << toUtf8(rows.snapshot()[0].statusDetail);
        return job.progress();
    }
    std::vector<emulator::LoggedRequest> transfers() const {
        std::vector<emulator::LoggedRequest> posts;
        for (const auto& r : drive->log())
            if (r.target.rfind("/share/transfer", 0) == 0) posts.push_back(r);
        return posts;
    }
    // The ids a transfer body names, in order.
    static std::vector<std::string> idsOf(const std::string& body) {
        std::vector<std::string> ids;
        const std::string list = body.substr(0, body.find("&path="));
        static const std::regex id("[0-9]{19,20}");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), id); it != std::sregex_iterator(); ++it)
            ids.push_back(it->str());
        return ids;
    }
    size_t filesUnder(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& p : drivePaths()) n += p.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    Text detail;
};

TEST_F(CurrentTransferTest, AnOpenShareIsItsPageAndOneTransferByFsId) {
    const TransferOutcome answer = transfer(link("1c11"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_EQ(protocol.statusText(answer), TXT("√转存成功"));
    EXPECT_EQ(detail, "");
    EXPECT_TRUE(inDrive("/rorav_1222/Tom & Jerry.mp4"));

    const auto log = drive->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method + " " + log[0].target, "GET /s/1c11");
    EXPECT_EQ(headersOf(log[0]),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Host", platform::hostOf(drive->baseUrl())},
                  {"User-Agent", drive::current::kDefaultShareUserAgent},
                  {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                  {"Accept-Language", "zh-CN,zh;q=0.9"},
                  {"Cookie", account.cookies()},
              }));
    EXPECT_EQ(log[1].method + " " + log[1].target, transferTarget("11"));
    EXPECT_TRUE(std::regex_match(log[1].body, std::regex("fsidlist=%5B[0-9]{19}%5D&path=%2Frorav_1222")))
        << log[1].body;
    EXPECT_EQ(headerValue(log[1], "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(headerValue(log[1], "Referer"), drive->baseUrl() + "/s/1c11");
    EXPECT_EQ(headerValue(log[1], "Cookie"), account.cookies());
}

TEST_F(CurrentTransferTest, EveryPageFormAndTheFetchedFormArrive) {
    const std::string base = drive->baseUrl();
    const Text cells[] = {link("1c51"), link("1c52"), link("1c53"), base + "/share/link?shareid=11&uk=" + kUk,
                          base + "/share/init?surl=c51"};
    for (const Text& cell : cells) {
        const TransferOutcome answer = transfer(cell);
        // The init form names share 51 again: it is there already.
        const bool again = cell == cells[4];
        EXPECT_EQ(protocol.statusText(answer), again ? TXT("×文件已存在") : TXT("√转存成功"))
            << cell << ": " << answer << " / " << detail;
    }
    for (const char* path : {"/rorav_1222/mset.txt", "/rorav_1222/setData.txt", "/rorav_1222/try.txt",
                             "/rorav_1222/Tom & Jerry.mp4"})
        EXPECT_TRUE(inDrive(path)) << path;
    EXPECT_EQ(targetsWithout()[6], "GET /share/link?shareid=11&uk=" + std::string(kUk));
}

TEST_F(CurrentTransferTest, APasswordShareUnlocksThroughVerifyAndSendsOnlyItsOwnBdclnd) {
    // A password cookie another row left in the account must not go with this share.
    account.setCookies(account.cookies() + "; BDCLND=stale");
    const TransferOutcome answer = transfer(TXT("链接: ") + link("1p12") + TXT(" 提取码: ab12"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_TRUE(inDrive("/rorav_1222/locked.txt"));

    const auto sent = targetsWithout();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "GET /s/1p12");
    EXPECT_EQ(sent[1], "POST /share/verify?surl=p12&t=T&channel=chunlei&web=1&app_id=250528&bdstoken=" +
                           account.bdstoken() + "&clienttype=0");
    EXPECT_EQ(sent[2], "GET /s/1p12");
    EXPECT_EQ(sent[3], transferTarget("12"));
    const auto log = drive->log();
    const Text withoutStale = net::withoutCookie(account.cookies(), "BDCLND");
    EXPECT_EQ(headerValue(log[0], "Cookie"), withoutStale);
    EXPECT_EQ(log[1].body, "pwd=ab12&vcode=&vcode_str=");
    EXPECT_EQ(headerValue(log[1], "Referer"), drive->baseUrl() + "/share/init?surl=p12");
    EXPECT_EQ(headerValue(log[1], "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(headerValue(log[1], "Cookie"), withoutStale);
    const Text grant = net::cookieValueOf(headerValue(log[2], "Cookie"), "BDCLND");
    EXPECT_FALSE(grant.empty());
    EXPECT_NE(grant, "stale");
    EXPECT_EQ(headerValue(log[3], "Cookie"), withoutStale + "; BDCLND=" + grant);
}

TEST_F(CurrentTransferTest, AFetchedPasswordRowUnlocksByTheShortIdItIsSentTo) {
    const TransferOutcome answer =
        transfer(TXT("链接: ") + drive->baseUrl() + "/share/link?shareid=12&uk=" + kUk + TXT(" 密码: ab12"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    const auto sent = targetsWithout();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].substr(0, sent[1].find("&t=")), "POST /share/verify?surl=p12");
    EXPECT_EQ(sent[2], "GET /share/link?shareid=12&uk=" + std::string(kUk));
}

TEST_F(CurrentTransferTest, WrongCodesThenTheCaptchaStopTheLink) {
    const Text wrong = TXT("链接: ") + link("1p13") + TXT(" 提取码: zzzz");
    for (int i = 0; i < 3; ++i) {
        const TransferOutcome answer = transfer(wrong);
        EXPECT_EQ(protocol.statusText(answer), TXT("×提取码错误")) << answer;
        EXPECT_NE(findText(detail, "errno -9"), 0) << detail;
    }
    // Three wrong codes within a minute: the drive wants a picture code, even for the right one.
    const TransferOutcome answer = transfer(TXT("链接: ") + link("1p13") + TXT(" 提取码: cd34"));
    EXPECT_EQ(protocol.statusText(answer), TXT("×要输入验证码，这个链接先不要再试")) << answer;
    EXPECT_NE(findText(detail, "errno -62"), 0) << detail;
    EXPECT_FALSE(inDrive("/rorav_1222/guarded.txt"));
    EXPECT_EQ(transfers().size(), 0u);
}

TEST_F(CurrentTransferTest, APasswordShareWithoutACodeSaysItNeedsOne) {
    const TransferOutcome answer = transfer(link("1p12"));
    EXPECT_EQ(profileAnswerOf(answer), ProfileAnswer::CodeNeeded);
    EXPECT_EQ(protocol.statusText(answer), TXT("×需要提取码"));
    EXPECT_EQ(drive->log().size(), 1u);
}

TEST_F(CurrentTransferTest, SixHundredTwentyFilesArriveWholeInPartsUnderTheLimit) {
    const TransferOutcome answer = transfer(link("1c14"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_EQ(filesUnder("/rorav_1222/"), 620u);

    // The page lists a hundred; the listing gives the rest, a hundred a page.
    const auto sent = targetsWithout();
    std::vector<std::string> lists;
    for (const auto& s : sent)
        if (s.rfind("GET /share/list", 0) == 0) lists.push_back(s);
    ASSERT_EQ(lists.size(), 7u);
    EXPECT_EQ(lists[0], "GET /share/list?shorturl=c14&root=1&page=1&num=100&order=time&desc=1&showempty=0&" +
                            std::string("web=1&channel=chunlei&app_id=250528&clienttype=0"));

    const auto posts = transfers();
    ASSERT_EQ(posts.size(), 3u) << "the whole, refused, then two parts";
    EXPECT_EQ(idsOf(posts[0].body).size(), 620u);
    std::set<std::string> arrived;
    for (size_t i = 1; i < posts.size(); ++i) {
        const auto ids = idsOf(posts[i].body);
        EXPECT_LE(ids.size(), 500u);
        arrived.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(arrived.size(), 620u);
}

TEST_F(CurrentTransferTest, APartThatStillHoldsTooManyFilesIsHalved) {
    // Folders of 300, 300, 10 and 10 files: the first half (600) is refused again.
    const TransferOutcome answer = transfer(link("1c17"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    std::vector<size_t> sizes;
    for (const auto& post : transfers()) sizes.push_back(idsOf(post.body).size());
    EXPECT_EQ(sizes, (std::vector<size_t>{4, 2, 1, 1, 2}));
    EXPECT_EQ(filesUnder("/rorav_1222/目录"), 4u + 620u);
}

// The run's clock, which a wait moves on at once; it keeps the pauses it was asked for.
class JumpingClock final : public net::PacerClock {
  public:
    Time now() override { return now_; }
    bool waitUntil(Time until, std::stop_token stop) override {
        pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(until - now_));
        now_ = std::max(now_, until);
        return !stop.stop_requested();
    }
    std::vector<std::chrono::milliseconds> pauses;

  private:
    Time now_{};
};

TEST_F(CurrentTransferTest, AnAsynchronousTransferIsWaitedFor) {
    JumpingClock clock;
    const TransferOutcome answer = transfer(link("1c15"), {.clock = &clock, .stop = {}});
    using std::chrono::seconds;
    EXPECT_EQ(clock.pauses, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2)}));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_EQ(filesUnder("/rorav_1222/"), 3u);
    const auto sent = targetsWithout();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], transferTarget("15"));
    EXPECT_TRUE(
        std::regex_match(sent[2], std::regex("GET /share/taskquery\\?taskid=[0-9]+&channel=chunlei&web=1"
                                             "&app_id=250528&clienttype=0")))
        << sent[2];
    EXPECT_EQ(sent[3], sent[2]);

    const TransferOutcome failed = transfer(link("1c16"), {.clock = &clock, .stop = {}});
    EXPECT_EQ(profileAnswerOf(failed), ProfileAnswer::TaskFailed);
    EXPECT_EQ(protocol.statusText(failed), TXT("×转存任务失败"));
    EXPECT_NE(findText(detail, "task_errno -32"), 0) << detail;

    // A stop during a pause ends the wait at once; the task may still land, so the share is
    // not sent again.
    std::stop_source stopped;
    stopped.request_stop();
    const TransferOutcome cut = transfer(link("1c16"), {.clock = &clock, .stop = stopped.get_token()});
    EXPECT_EQ(profileAnswerOf(cut), ProfileAnswer::TaskTimedOut);
    EXPECT_EQ(cut.what, Happened::TaskOpen);
}

TEST_F(CurrentTransferTest, AListedPasswordShareIsListedWithItsBdclnd) {
    const TransferOutcome answer = transfer(link("1p18") + " ef56");
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_EQ(filesUnder("/rorav_1222/"), 150u);
    for (const auto& r : drive->log())
        if (r.target.rfind("/share/list", 0) == 0) {
            EXPECT_NE(findText(headerValue(r, "Cookie"), "BDCLND="), 0);
            EXPECT_EQ(headerValue(r, "Referer"), drive->baseUrl() + "/s/1p18");
        }
}

TEST_F(CurrentTransferTest, EveryErrorPageIsAGoneShare) {
    for (const char* id : {"1c40", "1c41", "1c42", "1c43"}) {
        const TransferOutcome answer = transfer(link(id));
        EXPECT_EQ(profileAnswerOf(answer), ProfileAnswer::ShareGone) << id << ": " << answer;
        EXPECT_EQ(protocol.statusText(answer), TXT("×分享已失效")) << id;
        EXPECT_NE(findText(detail, TXT("分享已失效：")), 0) << id << ": " << detail;
    }
    EXPECT_EQ(transfers().size(), 0u);
}

TEST_F(CurrentTransferTest, TheSignInItNeedsAndWhatTheDriveSaysWithoutIt) {
    const Text cookies = account.cookies();
    account.setCookies(net::withoutCookie(cookies, "STOKEN"));
    EXPECT_EQ(profileAnswerOf(transfer(link("1c11"))), ProfileAnswer::NotSignedIn);
    EXPECT_TRUE(drive->log().empty());

    account.setCookies(net::withoutCookie(cookies, "STOKEN") + "; STOKEN=other");
    const TransferOutcome answer = transfer(link("1c11"));
    EXPECT_EQ(protocol.statusText(answer), TXT("×登录已失效")) << answer;
    EXPECT_NE(findText(detail, "errno -6"), 0) << detail;
}

TEST_F(CurrentTransferTest, TheRunnerWritesTheStatusAndTheFilterKeepsTheFailures) {
    const Text cells[] = {link("1c11"), link("1c11"), link("1c40"), TXT("没有链接")};
    for (const Text& cell : cells) rows.append({"", "t", "", cell, ""});
    for (int row = 0; row < 4; ++row) transferRow(session, rows, rows.idAt(row), folder);
    EXPECT_EQ(rows.cell(0, platform::kStatusColumn), TXT("√转存成功"));
    EXPECT_EQ(rows.cell(1, platform::kStatusColumn), TXT("×文件已存在"));
    EXPECT_EQ(rows.cell(2, platform::kStatusColumn), TXT("×分享已失效"));
    EXPECT_EQ(rows.cell(3, platform::kStatusColumn), TXT("×单元格里没有分享链接"));
    filterFinishedRows(rows);
    ASSERT_EQ(rows.count(), 2);
    EXPECT_EQ(rows.cell(0, 3), link("1c40"));
}

// A run goes through the retry policy: the current table writes the statuses, and a transfer
// whose answer was lost after the drive acted is looked for in the folder, not sent again.
TEST_F(CurrentTransferTest, ARunLooksInTheFolderForALostAnswerAndUsesTheCurrentTable) {
    rows.append({"", "t", "", link("1c11"), ""});
    rows.append({"", "t", "", link("1c40"), ""});
    const TransferJob::Progress p = runWithLostAnswers();
    EXPECT_EQ(rows.cell(1, platform::kStatusColumn), TXT("×分享已失效"));
    EXPECT_EQ(transfers().size(), 1u);
    EXPECT_EQ(filesUnder("/rorav_1222/"), 1u);
    EXPECT_EQ(p.successCount, 1);
    EXPECT_EQ(p.failureCount, 1);
}

// The folder look compares the names the page means: one it wrote with \uXXXX escapes is
// found after a lost answer and sent once.
TEST_F(CurrentTransferTest, ALostAnswerOfAnEscapedNameIsFoundInTheFolder) {
    const Bytes page = net::webRequest(link("1c54"));
    const std::string data = page.substr(page.find("yunData.setData("));
    ASSERT_NE(data.find(R"(\u7535\u5f71 \"\u5bfc)"), std::string::npos) << data;
    ASSERT_TRUE(
        std::all_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    rows.append({"", "t", "", link("1c54"), ""});
    drive->clearLog();
    runWithLostAnswers();
    EXPECT_EQ(transfers().size(), 1u);
    EXPECT_EQ(filesUnder("/rorav_1222/"), 1u);
}

// The user's road under the current protocol: sign in, paste today's links, transfer them
// with several workers, and every file is in the day folder once.
TEST(CurrentRoad, SignInThenEveryFileOfTodaysLinksArrivesOnce) {
    net::initCurlLibrary();
    emulator::Options options;
    options.profile = "current";
    options.threads = 8;
    auto drive = emulator::DriveEmulator::start(emulator::demoScenario(), options);
    session::Account browser;
    ASSERT_TRUE(tarv::testing::signInThroughForm(drive->baseUrl(), browser));
    MemoryCookieStore cookies;
    for (const Text& pair : splitText(browser.cookies(), "; "))
        cookies.add(drive->baseUrl(), textBetween(pair, "", "="), pair.substr(pair.find('=') + 1));
    platform::Settings settings;
    settings.driveBase = drive->baseUrl();
    settings.driveProtocol = "current";
    session::Account account;
    const auto protocol = currentProtocol();
    const session::LoginOutcome signedIn = protocol->signIn(cookies, settings, account, {}, {});
    ASSERT_EQ(signedIn.result, session::LoginResult::FolderCreated);

    platform::ShareList rows;
    rows.setStatusWords(statusWordsOf(*protocol));
    const std::string base = drive->baseUrl();
    for (const Text& cell : {Text(base + "/s/1OpEnLk"), TXT("链接：") + base + TXT("/s/1AbCdEf 提取码：ab12"),
                             Text(base + "/s/1HeJi620"), Text(base + "/s/1YiBu30"),
                             Text(base + "/share/init?surl=JiaMi150&pwd=ef56")})
        rows.append({"", "t", "", cell, ""});
    TransferJob job({settings, cookies, account, *protocol}, rows, {});
    ASSERT_EQ(job.click({.startRow = 0, .workers = 4, .folder = signedIn.folder}),
              TransferJob::Click::Started);
    job.waitUntilIdle();
    EXPECT_EQ(job.progress().successCount, 5);
    for (int row = 0; row < rows.count(); ++row)
        EXPECT_EQ(rows.cell(row, platform::kStatusColumn), TXT("√转存成功")) << rows.cell(row, 3);

    const nlohmann::json state = drive->state();
    size_t files = 0;
    const std::string folder = "/" + signedIn.folder + "/";
    for (const auto& [path, entry] : state["accounts"]["demo"]["drive"].items()) {
        if (path.rfind(folder, 0) != 0) continue;
        ++files;
        EXPECT_EQ(path.find("_20"), std::string::npos) << "a renamed copy: " << path;
    }
    EXPECT_EQ(files, 1u + 1u + 620u + 30u + 150u);
}

TEST(CurrentStatus, EachAnswerSaysWhichWithTheDrivesMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"errno":0,"task_id":0,"extra":{"list":[]}})", "√转存成功"},
        {R"({"errno":12,"task_id":0,"info":[{"errno":-30,"path":"/a"}],"show_msg":"文件已存在"})",
         "×文件已存在"},
        {R"({"errno":12,"target_file_nums":900,"target_file_nums_limit":500,"show_msg":"单次最多500个"})",
         "×文件数超过上限：单次最多500个"},
        {R"({"errno":12,"info":[]})", "×转存失败"},
        {R"({"errno":-6,"show_msg":""})", "×登录已失效"},
        {R"({"errno":-4})", "×登录已失效"},
        {R"({"errno":2})", "×转存失败：目录不存在、提取码过期或文件编号不对"},
        {R"({"errno":4,"duplicated":{"list":[{"path":"/a"}]}})", "×文件已存在"},
        {R"({"errno":4})", "×网盘繁忙，稍后重试"},
        {R"({"errno":1504})", "×网盘繁忙，稍后重试"},
        {R"({"errno":-33})", "×一次转存的文件太多"},
        {R"({"errno":-32})", "×网盘空间不足"},
        {R"({"errno":-10,"show_msg":"容量不足"})", "×网盘空间不足：容量不足"},
        {R"({"errno":20})", "×网盘空间不足"},
        {R"({"errno":105})", "×分享已失效"},
        {R"({"errno":-7})", "×分享已失效"},
        {R"({"errno":-8})", "×分享已失效"},
        {R"({"errno":145})", "×分享已失效"},
        {R"({"errno":9013,"show_msg":"账号异常"})", "×账号被禁止转存：账号异常"},
        {R"({"errno":132})", "×触发风控，请放慢速度"},
        {R"({"errno":-9})", "×提取码错误"},
        {R"({"errno":"-12"})", "×提取码错误"},
        {R"({"errno":-62})", "×要输入验证码，这个链接先不要再试"},
        {R"({"errno":31066})", "×转存错误（errno 31066）"},
        {"", "×网络错误"},
        {"<html>", "×网盘的回答读不出"},
        {"分享已失效", "×分享已失效"},
        {"转存任务超时", "×转存任务超时"},
    };
    for (const auto& [answer, status] : cases)
        EXPECT_EQ(currentProtocol()->statusText(currentOutcomeOf(fromUtf8(answer))), fromUtf8(status))
            << answer;
}

TEST(CurrentStatus, TheClassicProtocolKeepsItsOwnTable) {
    const auto classic = classicProtocol();
    EXPECT_EQ(classic->statusText(classicOutcomeOf(R"({"errno":-6,"x":1})")), TXT("×转存错误"));
    EXPECT_EQ(classic->statusText(classicOutcomeOf(R"({"errno":12,"x":1})")), TXT("×文件已存在"));
}

TEST(SplitForLimit, PartsSizedByTheFilesTheDriveCounted) {
    const std::vector<Text> ids{"1", "2", "3", "4", "5"};
    using Parts = std::vector<std::vector<Text>>;
    EXPECT_EQ(splitForLimit(ids, 1200, 500), (Parts{{"1", "2"}, {"3", "4"}, {"5"}}));
    EXPECT_EQ(splitForLimit(ids, 0, 500), (Parts{{"1", "2", "3"}, {"4", "5"}})) << "halved";
    EXPECT_EQ(splitForLimit({"1", "2"}, 100000, 500), (Parts{{"1"}, {"2"}})) << "no part without an id";
    EXPECT_TRUE(splitForLimit({}, 0, 500).empty());
}

}  // namespace
}  // namespace tarv::transfer::testing
