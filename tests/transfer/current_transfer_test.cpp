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
#include "net/exchange_log.h"
#include "net/network.h"
#include "net/request_scope.h"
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
        {{"shareid", "19"},
         {"title", "task errno"},
         {"path", "/合集/任务错误"},
         {"files", 2},
         {"async", true},
         {"taskFailsAsSuccess", true}},
        {{"shareid", "20"},
         {"title", "locked page"},
         {"path", "/docs/locked page.txt"},
         {"password", "gh78"},
         {"lockedPage", true}},
        {{"shareid", "21"}, {"title", "many files"}, {"path", "/合集/一千二"}, {"files", 1200}},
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
    std::string transferTarget(const std::string& shareid, const std::string& more = {}) const {
        return "POST /share/transfer?shareid=" + shareid + "&from=" + kUk +
               "&bdstoken=" + account.bdstoken() + "&" + kClient + more;
    }
    static std::string listTarget(const std::string& surl, int page = 1, const std::string& more = {}) {
        return "GET /share/list?shorturl=" + surl + "&root=1&page=" + std::to_string(page) +
               "&num=100&order=time&desc=1&showempty=0&web=1&channel=chunlei&app_id=250528&clienttype=0" +
               more;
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

TEST_F(CurrentTransferTest, AnOpenShortLinkIsItsListingAndOneTransferByFsId) {
    const TransferOutcome answer = transfer(link("1c11"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_EQ(protocol.statusText(answer), TXT("√转存成功"));
    EXPECT_EQ(detail, "");
    EXPECT_TRUE(inDrive("/rorav_1222/Tom & Jerry.mp4"));

    // The listing names the share beside its entries: no page is read.
    const auto log = drive->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method + " " + log[0].target, listTarget("c11"));
    EXPECT_EQ(headersOf(log[0]),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Host", platform::hostOf(drive->baseUrl())},
                  {"User-Agent",
                   "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/124.0.0.0 Safari/537.36"},
                  {"Accept", "application/json, text/javascript, */*; q=0.01"},
                  {"Referer", drive->baseUrl() + "/s/1c11"},
                  {"X-Requested-With", "XMLHttpRequest"},
                  {"Cookie", account.cookies()},
              }));
    // No ondup: the drive is to say when a name exists.
    EXPECT_EQ(log[1].method + " " + log[1].target, transferTarget("11"));
    EXPECT_TRUE(std::regex_match(log[1].body, std::regex("fsidlist=%5B[0-9]{19}%5D&path=%2Frorav_1222")))
        << log[1].body;
    EXPECT_EQ(headerValue(log[1], "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(headerValue(log[1], "Referer"), drive->baseUrl() + "/s/1c11");
    EXPECT_EQ(headerValue(log[1], "Cookie"), account.cookies());

    // Asked for, ondup goes on the transfer.
    settings.transferOndup = "newcopy";
    transfer(link("1c51"));
    EXPECT_EQ(targetsWithout().back(), transferTarget("51", "&ondup=newcopy"));
}

// A share page from a fetched row: read as the drive's home sends a visitor there; the newest
// form lists nothing, so the share is listed by its ids.
TEST_F(CurrentTransferTest, APageWithoutAFileListIsListedByItsIds) {
    const TransferOutcome answer = transfer(drive->baseUrl() + "/share/link?shareid=11&uk=" + kUk);
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    const auto log = drive->log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/share/link?shareid=11&uk=" + std::string(kUk));
    EXPECT_EQ(headersOf(log[0]),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Host", platform::hostOf(drive->baseUrl())},
                  {"User-Agent", drive::current::kDefaultShareUserAgent},
                  {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
                  {"Accept-Language", "zh-CN,zh;q=0.9"},
                  {"Referer", drive->baseUrl() + "/disk/home"},
                  {"Cookie", account.cookies()},
              }));
    EXPECT_EQ(log[1].method + " " + log[1].target,
              "GET /share/list?uk=" + std::string(kUk) +
                  "&shareid=11&root=1&page=1&num=100&order=time&desc=1&showempty=0&web=1&channel=chunlei"
                  "&app_id=250528&clienttype=0");
    EXPECT_EQ(log[2].method + " " + log[2].target, transferTarget("11"));
    EXPECT_TRUE(inDrive("/rorav_1222/Tom & Jerry.mp4"));
}

// A listing that does not name the share (here a garbled answer), or answers an errno, sends
// the row down the page's road.
TEST_F(CurrentTransferTest, AListingThatNamesNoShareFallsBackToThePage) {
    drive->setFault("/share/list", "garbage");
    const TransferOutcome answer = transfer(link("1c51"));
    drive->setFault("/share/list", "");
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_EQ(targetsWithout(),
              (std::vector<std::string>{listTarget("c51"), "GET /s/1c51", transferTarget("51")}));

    drive->clearLog();
    const TransferOutcome gone = transfer(link("1c40"));
    EXPECT_EQ(protocol.statusText(gone), TXT("×分享已失效"));
    EXPECT_EQ(targetsWithout(), (std::vector<std::string>{listTarget("c40"), "GET /s/1c40"}));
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

    // The short links were listed; each page form is read where the page is: a fetched row, or
    // a listing that does not name the share.
    drive->setFault("/share/list", "garbage");
    for (const char* id : {"51", "52", "53"}) {
        drive->clearLog();
        const TransferOutcome answer = transfer(base + "/share/link?shareid=" + id + "&uk=" + kUk);
        EXPECT_EQ(protocol.statusText(answer), TXT("×文件已存在")) << id << ": " << answer << " / " << detail;
        EXPECT_EQ(targetsWithout(),
                  (std::vector<std::string>{"GET /share/link?shareid=" + std::string(id) + "&uk=" + kUk,
                                            transferTarget(id)}));
    }
    drive->setFault("/share/list", "");
}

// A short link with a code is verified before anything is read, then listed and transferred
// with the new BDCLND and its randsk as sekey: three requests.
TEST_F(CurrentTransferTest, APasswordShareIsVerifiedFirstAndSendsOnlyItsOwnBdclndAndSekey) {
    // A password cookie another row left in the account must not go with this share.
    account.setCookies(account.cookies() + "; BDCLND=stale");
    const TransferOutcome answer = transfer(TXT("链接: ") + link("1p12") + TXT(" 提取码: ab12"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_TRUE(inDrive("/rorav_1222/locked.txt"));

    const auto log = drive->log();
    const auto sent = targetsWithout();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "POST /share/verify?surl=p12&t=T&channel=chunlei&web=1&app_id=250528&bdstoken=" +
                           account.bdstoken() + "&clienttype=0");
    const Text withoutStale = net::withoutCookie(account.cookies(), "BDCLND");
    EXPECT_EQ(log[0].body, "pwd=ab12&vcode=&vcode_str=");
    EXPECT_EQ(headerValue(log[0], "Referer"), drive->baseUrl() + "/share/init?surl=p12");
    EXPECT_EQ(headerValue(log[0], "Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(headerValue(log[0], "Cookie"), withoutStale);
    const Text grant = net::cookieValueOf(headerValue(log[1], "Cookie"), "BDCLND");
    EXPECT_FALSE(grant.empty());
    EXPECT_NE(grant, "stale");
    EXPECT_EQ(sent[1], listTarget("p12", 1, "&sekey=" + grant));
    EXPECT_EQ(sent[2], transferTarget("12", "&sekey=" + grant));
    EXPECT_EQ(headerValue(log[1], "Cookie"), withoutStale + "; BDCLND=" + grant);
    EXPECT_EQ(headerValue(log[2], "Cookie"), withoutStale + "; BDCLND=" + grant);
}

// A sekey the drive does not take is errno 200025: the code or the unlock was refused.
TEST_F(CurrentTransferTest, ASekeyTheDriveRefusesSaysSo) {
    const std::string url = drive->baseUrl() + "/share/transfer?shareid=11&from=" + kUk +
                            "&bdstoken=" + account.bdstoken() + "&sekey=nothing";
    net::RequestOptions options;
    options.usePost = true;
    options.bodyText = "fsidlist=%5B1%5D&path=%2Frorav_1222";
    options.cookies = account.cookies();
    options.headers = "Content-Type: application/x-www-form-urlencoded\r\n";
    const TransferOutcome refused = currentTransferOutcomeOf(pageToText(net::webRequest(url, options)));
    EXPECT_EQ(refused.driveErrno, 200025);
    EXPECT_EQ(refused.what, Happened::WrongCode);
    EXPECT_EQ(protocol.statusText(refused), TXT("×提取码错误或解锁已失效：提取码输入错误"));
}

TEST_F(CurrentTransferTest, AFetchedPasswordRowUnlocksByTheShortIdItIsSentTo) {
    const TransferOutcome answer =
        transfer(TXT("链接: ") + drive->baseUrl() + "/share/link?shareid=12&uk=" + kUk + TXT(" 密码: ab12"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    // The page road: its redirect names the short id; the page after the unlock lists nothing.
    const auto sent = targetsWithout();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].substr(0, sent[1].find("&t=")), "POST /share/verify?surl=p12");
    EXPECT_EQ(sent[2], "GET /share/link?shareid=12&uk=" + std::string(kUk));
    EXPECT_EQ(sent[3].substr(0, sent[3].find("&root=")),
              "GET /share/list?uk=" + std::string(kUk) + "&shareid=12");
    EXPECT_NE(sent[3].find("&sekey="), std::string::npos);
    EXPECT_EQ(sent[4].substr(0, sent[4].find("&sekey=")), transferTarget("12"));
}

// A locked share may answer its page with 200 and a form that asks for the code: without a
// code the row says it needs one; with a wrong one it says the code was wrong.
TEST_F(CurrentTransferTest, ALockedPageServedAs200NeedsTheCode) {
    TransferOutcome answer = transfer(link("1p20"));
    EXPECT_EQ(protocol.statusText(answer), TXT("×需要提取码")) << answer << " / " << detail;
    EXPECT_EQ(targetsWithout(), (std::vector<std::string>{listTarget("p20"), "GET /s/1p20"}));

    answer = transfer(link("1p20") + " zzzz");
    EXPECT_EQ(protocol.statusText(answer), TXT("×提取码错误")) << answer << " / " << detail;
    answer = transfer(link("1p20") + " gh78");
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_TRUE(inDrive("/rorav_1222/locked page.txt"));
}

// An open share whose row carries a code: the drive refuses the code, the share still goes.
TEST_F(CurrentTransferTest, AnOpenShareWithACodeIsTransferredAllTheSame) {
    const TransferOutcome answer = transfer(link("1c11") + " abcd");
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    const auto sent = targetsWithout();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], listTarget("c11"));
    EXPECT_EQ(sent[2], transferTarget("11"));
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
    EXPECT_EQ(targetsWithout(), (std::vector<std::string>{listTarget("p12"), "GET /s/1p12"}));
}

TEST_F(CurrentTransferTest, SixHundredTwentyFilesArriveWholeInPartsUnderTheLimit) {
    const TransferOutcome answer = transfer(link("1c14"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    EXPECT_EQ(filesUnder("/rorav_1222/"), 620u);

    // The listing gives them all, a hundred a page.
    const auto sent = targetsWithout();
    std::vector<std::string> lists;
    for (const auto& s : sent)
        if (s.rfind("GET /share/list", 0) == 0) lists.push_back(s);
    ASSERT_EQ(lists.size(), 7u);
    EXPECT_EQ(lists[0], listTarget("c14"));
    EXPECT_EQ(lists[6], listTarget("c14", 7));

    // Split before the first send: no request names more than 500 ids.
    const auto posts = transfers();
    ASSERT_EQ(posts.size(), 2u);
    std::set<std::string> arrived;
    for (const auto& post : posts) {
        const auto ids = idsOf(post.body);
        EXPECT_LE(ids.size(), 500u);
        arrived.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(arrived.size(), 620u);

    drive->clearLog();
    EXPECT_TRUE(transfer(link("1c21")).done()) << detail;
    std::vector<size_t> sizes;
    for (const auto& post : transfers()) sizes.push_back(idsOf(post.body).size());
    EXPECT_EQ(sizes, (std::vector<size_t>{400, 400, 400}));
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
    // The query names the share, its sharer and the account beside the task.
    EXPECT_TRUE(std::regex_match(sent[2], std::regex("GET /share/taskquery\\?taskid=[0-9]+&shareid=15&from=" +
                                                     std::string(kUk) + "&bdstoken=" + account.bdstoken() +
                                                     "&channel=chunlei&web=1&app_id=250528&clienttype=0")))
        << sent[2];
    EXPECT_EQ(sent[3], sent[2]);

    // A task_errno is a failure in that errno's words, whether the task says failed or success.
    for (const char* id : {"1c16", "1c19"}) {
        const TransferOutcome failed = transfer(link(id), {.clock = &clock, .stop = {}});
        EXPECT_EQ(failed.what, Happened::NoSpace) << id << ": " << failed;
        EXPECT_EQ(protocol.statusText(failed), TXT("×网盘空间不足")) << id;
        EXPECT_NE(findText(detail, "task_errno -32"), 0) << detail;
    }
    EXPECT_FALSE(inDrive("/rorav_1222/任务错误"));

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

// Two STOKENs in one Cookie line make the drive answer -6: each name goes once.
TEST_F(CurrentTransferTest, EachCookieGoesOnceThoughTheAccountHoldsTwo) {
    const Text cookies = account.cookies();
    account.setCookies(cookies + "; STOKEN=other; BDUSS=other");
    const TransferOutcome answer = transfer(link("1c11"));
    EXPECT_TRUE(answer.done()) << answer << " / " << detail;
    for (const auto& r : drive->log()) EXPECT_EQ(headerValue(r, "Cookie"), cookies) << r.target;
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
// with several workers, and every file is in the day folder once. The exchange log of the
// whole run has a line for every request and not one cookie value, token or code.
TEST(CurrentRoad, SignInThenEveryFileOfTodaysLinksArrivesOnce) {
    net::initCurlLibrary();
    net::ExchangeLog exchanges;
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
    drive->clearLog();
    const net::Network network({.log = &exchanges});
    const net::ScopedNetwork onNetwork(network);
    const session::LoginOutcome signedIn = protocol->signIn(cookies, settings, account, {}, {});
    ASSERT_EQ(signedIn.result, session::LoginResult::FolderCreated);

    platform::ShareList rows;
    rows.setStatusWords(statusWordsOf(*protocol));
    const std::string base = drive->baseUrl();
    for (const Text& cell : {Text(base + "/s/1OpEnLk"), TXT("链接：") + base + TXT("/s/1AbCdEf 提取码：ab12"),
                             Text(base + "/s/1HeJi620"), Text(base + "/s/1YiBu30"),
                             Text(base + "/share/init?surl=JiaMi150&pwd=ef56")})
        rows.append({"", "t", "", cell, ""});
    TransferJob job({settings, cookies, account, *protocol, &network}, rows, {});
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

    const auto lines = exchanges.lines();
    const auto received = drive->log();
    ASSERT_EQ(lines.size(), received.size());
    std::set<std::string> secrets{account.bdstoken(), "ab12", "ef56"};
    for (const auto& r : received)
        for (const auto& [name, value] : r.headers)
            if (name == "Cookie")
                for (const Text& pair : splitText(value, "; "))
                    // Flags such as PANWEB=1 are no secret; every session value is long.
                    if (pair.size() - pair.find('=') > 8) secrets.insert(pair.substr(pair.find('=') + 1));
    std::set<std::string> workers, rowsSeen;
    for (const std::string& line : lines) {
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.find(secret), std::string::npos) << "\"" << secret << "\" in " << line;
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        ASSERT_EQ(fields.size(), 9u) << line;
        workers.insert(fields[1]);
        rowsSeen.insert(fields[2]);
    }
    // The sign-in's requests belong to no job; the run's name their worker and row.
    EXPECT_EQ(rowsSeen, (std::set<std::string>{"-", "1", "2", "3", "4", "5"}));
    EXPECT_TRUE(workers.contains("-") && workers.contains("1")) << workers.size();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("bdstoken=…") != std::string::npos; }),
              lines.end());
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

// The errnos whose meaning the peers agree on only for a transfer's answer, and the newer ones.
TEST(CurrentStatus, ATransfersOwnErrnosHaveTheirOwnLabels) {
    struct Case {
        const char* answer;
        bool onTransfer;
        Happened what;
        const char* status;
    };
    const Case cases[] = {
        {R"({"errno":-7})", true, Happened::Refused, "×目标文件夹的名字网盘不接受"},
        {R"({"errno":-7})", false, Happened::Gone, "×分享已失效"},
        {R"({"errno":-8,"show_msg":"文件名已存在"})", true, Happened::Exists, "×文件已存在：文件名已存在"},
        {R"({"errno":-8})", false, Happened::Gone, "×分享已失效"},
        {R"({"errno":9019,"show_msg":"请先登录"})", true, Happened::SignedOut, "×登录已失效：请先登录"},
        {R"({"errno":9019})", false, Happened::SignedOut, "×登录已失效"},
        {R"({"errno":666})", true, Happened::Exists, "×文件已存在，已跳过"},
        {R"({"errno":200025,"show_msg":"提取码输入错误"})", true, Happened::WrongCode,
         "×提取码错误或解锁已失效：提取码输入错误"},
        {R"({"errno":200025})", false, Happened::WrongCode, "×提取码错误或解锁已失效"},
        {R"({"errno":130})", true, Happened::TooMany, "×文件数超过上限"},
        {R"({"errno":120})", true, Happened::TooMany, "×文件数超过上限"},
    };
    const auto protocol = currentProtocol();
    for (const Case& c : cases) {
        const Text answer = fromUtf8(c.answer);
        const TransferOutcome outcome =
            c.onTransfer ? currentTransferOutcomeOf(answer) : currentOutcomeOf(answer);
        EXPECT_EQ(outcome.what, c.what) << c.answer << (c.onTransfer ? " on a transfer" : "");
        EXPECT_EQ(protocol->statusText(outcome), fromUtf8(c.status)) << c.answer;
    }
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
