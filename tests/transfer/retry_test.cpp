// The retry policy: which answers are tried again, and runs against an emulated drive that
// fails, throttles and blocks.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "net/network.h"
#include "net/request_scope.h"
#include "text/encoding.h"
#include "transfer/retry_policy.h"
#include "transfer/row_tries.h"
#include "transfer/transfer_job.h"
#include "transfer_fixture.h"

namespace tarv::transfer::testing {
namespace {

LastExchange answered(long status, bool post, const Bytes& body = {}) {
    net::RequestResult result;
    result.status = status;
    result.sent = true;
    return lastExchangeOf(result, post, body);
}

// A try's outcome as the protocol that gives such an answer reads it.
TransferOutcome outcomeOf(const Text& answer) {
    TransferOutcome current = currentOutcomeOf(answer);
    return profileAnswerOf(current) ? current : classicOutcomeOf(answer);
}

LastExchange failed(const std::string& error, bool post, bool sent) {
    net::RequestResult result;
    result.error = error;
    result.sent = sent;
    return lastExchangeOf(result, post, {});
}

TEST(RetryPolicy, EveryErrnoHasItsVerdict) {
    const std::map<long long, Verdict> table{
        {0, Verdict::Succeeded},   {4, Verdict::Transient},   {1504, Verdict::Transient},
        {132, Verdict::Throttled}, {-64, Verdict::Throttled}, {-65, Verdict::Throttled},
        {-19, Verdict::Throttled}, {-62, Verdict::Captcha},   {-9, Verdict::Definite},
        {-12, Verdict::Definite},  {105, Verdict::Definite},  {-7, Verdict::Definite},
        {-8, Verdict::Definite},   {145, Verdict::Definite},  {-30, Verdict::Definite},
        {12, Verdict::Definite},   {-32, Verdict::Definite},  {-10, Verdict::Definite},
        {20, Verdict::Definite},   {9013, Verdict::Definite}, {-6, Verdict::Definite},
        {-4, Verdict::Definite},   {2, Verdict::Definite},    {31066, Verdict::Definite},
    };
    for (const auto& [code, verdict] : table) {
        const Text answer = "{\"errno\":" + std::to_string(code) + ",\"request_id\":1}";
        for (const TransferOutcome& outcome : {classicOutcomeOf(answer), currentOutcomeOf(answer)}) {
            EXPECT_EQ(verdictOf(outcome.what), verdict) << code;
            EXPECT_EQ(classifyTry(outcome, answered(200, true, answer), false), verdict) << code;
        }
    }
    // 4 with the list of duplicated files means the files are there already.
    const Text duplicated = R"({"errno":4,"duplicated":{"list":[{"path":"/a"}]}})";
    EXPECT_EQ(verdictOf(classicOutcomeOf(duplicated).what), Verdict::Definite);
    EXPECT_EQ(verdictOf(currentOutcomeOf(duplicated).what), Verdict::Definite);
}

TEST(RetryPolicy, TheNetworkAndEarlyAnswers) {
    struct Case {
        const char* what;
        Text answer;
        LastExchange last;
        bool stop;
        Verdict verdict;
    };
    const Case cases[] = {
        {"refused before the body went", "", failed("Couldn't connect", true, false), false,
         Verdict::Transient},
        {"transfer timed out after sending", "", failed("Operation timed out", true, true), false,
         Verdict::Unknown},
        {"transfer answered 500", "", answered(500, true), false, Verdict::Unknown},
        {"transfer answered garbage", "\x1f<<garbled>>", answered(200, true, "\x1f<<garbled>>"), false,
         Verdict::Unknown},
        {"share page reset", TXT("转存错误"), failed("Connection reset", false, true), false,
         Verdict::Transient},
        {"share page 503", TXT("转存错误"), answered(503, false), false, Verdict::Throttled},
        {"share page 429", TXT("转存错误"), answered(429, false), false, Verdict::Throttled},
        {"share page gone", TXT("转存错误"), answered(200, false, "<title>百度网盘-链接不存在</title>"),
         false, Verdict::Definite},
        {"share page 404", TXT("转存错误"), answered(404, false), false, Verdict::Definite},
        {"share page garbled", TXT("转存错误"), answered(200, false, "\x1f\x8b"), false, Verdict::Transient},
        {"verify wrong code", TXT("密码有问题"), answered(200, true, R"({"errno":-9})"), false,
         Verdict::Definite},
        {"verify captcha", TXT("要输入验证码"), answered(200, true, R"({"errno":-62})"), false,
         Verdict::Captcha},
        {"verify throttled", TXT("密码有问题"), answered(200, true, R"({"errno":-65})"), false,
         Verdict::Throttled},
        {"blocked page", TXT("转存错误"), answered(403, false, "当前IP访问受限"), false, Verdict::Blocked},
        {"stopped", "", failed("cancelled", true, true), true, Verdict::Stopped},
        {"stopped after a definite answer", R"({"errno":-9})", answered(200, true, R"({"errno":-9})"), true,
         Verdict::Definite},
        {"current: share gone", profileAnswerText(ProfileAnswer::ShareGone), answered(200, false), false,
         Verdict::Definite},
        {"current: not signed in", profileAnswerText(ProfileAnswer::NotSignedIn), LastExchange{}, false,
         Verdict::Definite},
        {"current: task outlived the limit", profileAnswerText(ProfileAnswer::TaskTimedOut),
         failed("Operation timed out", false, true), false, Verdict::Definite},
        {"current: page unreadable after a reset", profileAnswerText(ProfileAnswer::PageUnreadable),
         failed("Connection reset", false, true), false, Verdict::Transient},
        {"current: page unreadable, 503", profileAnswerText(ProfileAnswer::PageUnreadable),
         answered(503, false), false, Verdict::Throttled},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyTry(outcomeOf(c.answer), c.last, c.stop), c.verdict) << c.what;
}

TEST(RetryPolicy, TheNextStepAfterATry) {
    using platform::RowEnd;
    using std::chrono::milliseconds;
    RunPolicy policy;
    policy.retries = 2;
    policy.mostThrottledTries = 3;
    policy.backoffBase = milliseconds(1000);
    policy.backoffLongest = milliseconds(30000);
    struct Case {
        const char* what;
        Verdict verdict;
        TryCounts before;
        bool again;
        milliseconds delay;
        RowEnd end;
        TryCounts after;
    };
    const Case cases[] = {
        {"success", Verdict::Succeeded, {}, false, milliseconds(0), RowEnd::Succeeded, {1, 0, 0}},
        {"definite", Verdict::Definite, {1, 1, 0}, false, milliseconds(0), RowEnd::Failed, {2, 1, 0}},
        {"captcha", Verdict::Captcha, {}, false, milliseconds(0), RowEnd::Captcha, {1, 0, 0}},
        {"stopped", Verdict::Stopped, {}, false, milliseconds(0), RowEnd::Stopped, {1, 0, 0}},
        {"blocked", Verdict::Blocked, {}, false, milliseconds(0), RowEnd::Blocked, {1, 0, 0}},
        {"unknown stays unknown", Verdict::Unknown, {}, false, milliseconds(0), RowEnd::Unknown, {1, 0, 0}},
        // The pause starts at the base and doubles; jitter 0.5 leaves it as it is.
        {"first transient", Verdict::Transient, {}, true, milliseconds(1000), RowEnd::GaveUp, {1, 1, 0}},
        {"second transient",
         Verdict::Transient,
         {1, 1, 0},
         true,
         milliseconds(2000),
         RowEnd::GaveUp,
         {2, 2, 0}},
        {"transient past the retries",
         Verdict::Transient,
         {2, 2, 0},
         false,
         milliseconds(0),
         RowEnd::GaveUp,
         {3, 3, 0}},
        // The pacer holds the next request back: no pause of the tries' own.
        {"throttled", Verdict::Throttled, {2, 2, 0}, true, milliseconds(0), RowEnd::GaveUp, {3, 2, 1}},
        {"throttled past its tries",
         Verdict::Throttled,
         {3, 0, 3},
         false,
         milliseconds(0),
         RowEnd::GaveUp,
         {4, 0, 4}},
    };
    for (const Case& c : cases) {
        const Decision d = next(c.verdict, c.before, policy, 0.5);
        EXPECT_EQ(d.again, c.again) << c.what;
        EXPECT_EQ(d.delay, c.delay) << c.what;
        if (!c.again) {
            EXPECT_EQ(d.end, c.end) << c.what;
        }
        EXPECT_EQ(d.counts.tries, c.after.tries) << c.what;
        EXPECT_EQ(d.counts.transient, c.after.transient) << c.what;
        EXPECT_EQ(d.counts.throttled, c.after.throttled) << c.what;
    }
}

TEST(RetryPolicy, TriesNotes) {
    EXPECT_EQ(triesNote(1, true), "");
    EXPECT_EQ(triesNote(3, true), TXT("（第3次）"));
    EXPECT_EQ(triesNote(2, false), TXT("（试了2次）"));
}

class RetryRunTest : public DriveTest {
  protected:
    // The session of a run whose requests go through network.
    static TransferSession onNetwork(TransferSession session, const net::Network& network) {
        session.network = &network;
        return session;
    }

    void startRows(int count) {
        nlohmann::json shares = nlohmann::json::array();
        for (int i = 0; i < count; ++i)
            shares.push_back(
                {{"shareid", std::to_string(100 + i)}, {"path", "/run/f" + std::to_string(i) + ".txt"}});
        startDrive(shares);
        for (int i = 0; i < count; ++i) rows.append({"", "s", "", openLink(std::to_string(100 + i)), ""});
    }
    void run(int workers = 4) {
        ASSERT_EQ(job.click({.startRow = 0, .workers = workers, .folder = kFolder}),
                  TransferJob::Click::Started);
        job.waitUntilIdle();
    }
    // The files in the folder, each counted once per transfer the drive made.
    std::set<std::string> folderFiles() const {
        std::set<std::string> files;
        for (const auto& path : drivePaths())
            if (path.rfind(std::string("/") + kFolder + "/", 0) == 0)
                files.insert(path.substr(path.rfind('/') + 1));
        return files;
    }
    int transfersActedOn() const {
        int n = 0;
        for (const auto& r : drive->log()) n += r.target.rfind("/share/transfer", 0) == 0;
        return n;
    }

    const net::Network quickNetwork{{.limits = {2000, 1, 3000}}};
    TransferJob job{onNetwork(session, quickNetwork), rows, {}};
};

TEST_F(RetryRunTest, TransientFailuresHealAndSayHowManyTriesTheyTook) {
    startRows(3);
    drive->setFault("/share/transfer", "500");
    job.click({.startRow = 0, .workers = 1, .folder = kFolder});
    ASSERT_TRUE(waitFor([&] { return transfersActedOn() >= 2; }));
    drive->setFault("/share/transfer", "");
    job.waitUntilIdle();
    const auto snapshot = rows.snapshot();
    EXPECT_EQ(snapshot[0].cells[4].rfind(TXT("√转存成功（第"), 0), 0u) << toUtf8(snapshot[0].cells[4]);
    EXPECT_NE(findText(snapshot[0].statusDetail, TXT("第1次：")), -1) << toUtf8(snapshot[0].statusDetail);
    EXPECT_EQ(snapshot[2].cells[4], TXT("√转存成功"));
    EXPECT_EQ(job.progress().successCount, 3);
    EXPECT_EQ(folderFiles(), (std::set<std::string>{"f0.txt", "f1.txt", "f2.txt"}));
}

TEST_F(RetryRunTest, AnAnswerLostAfterTheDriveActedIsNotSentAgain) {
    for (const char* kind : {"lost", "garbage"}) {
        SCOPED_TRACE(kind);
        rows.clear();
        startRows(2);
        drive->setFault("/share/transfer", kind);
        run(1);
        drive->setFault("/share/transfer", "");
        // The folder showed the files: no second transfer, each row a success.
        EXPECT_EQ(transfersActedOn(), 2) << drive->log().size();
        EXPECT_EQ(job.progress().successCount, 2);
        EXPECT_EQ(folderFiles().size(), 2u);
        for (const auto& row : rows.snapshot())
            EXPECT_NE(findText(row.statusDetail, TXT("文件已在网盘的文件夹里")), -1)
                << toUtf8(row.statusDetail);
    }
}

TEST_F(RetryRunTest, DefiniteAnswersAreNotTriedAgain) {
    startRows(1);
    rows.append({"", "s", "", openLink("999"), ""});  // no such share
    run();
    EXPECT_EQ(rows.snapshot()[1].cells[4], TXT("×转存错误"));
    int pages = 0;
    for (const auto& r : drive->log()) pages += r.target.find("shareid=999") != std::string::npos;
    EXPECT_EQ(pages, 1);
}

TEST_F(RetryRunTest, AStopDuringStalledRequestsEndsTheRowsAsStopped) {
    startRows(6);
    // Stalled answers wait for the stop, not for a limit.
    const net::Network patient({.limits = {2000, 60, 120000}});
    TransferJob job{onNetwork(session, patient), rows, {}};
    drive->setFault("/share/transfer", "stall");
    job.click({.startRow = 0, .workers = 3, .folder = kFolder});
    ASSERT_TRUE(waitFor([&] { return transfersActedOn() >= 3; }));
    job.stop();
    job.waitUntilIdle();
    const TransferJob::Progress p = job.progress();
    EXPECT_EQ(p.stoppedCount, 3);
    EXPECT_EQ(p.failureCount, 0);
    EXPECT_TRUE(p.resumable);
    int stopped = 0;
    for (const auto& row : rows.snapshot()) stopped += row.cells[4] == TXT("已停止");
    EXPECT_EQ(stopped, 3);

    // Resumed, the rows done are skipped and the rest transferred.
    drive->setFault("/share/transfer", "");
    ASSERT_TRUE(job.resume());
    job.waitUntilIdle();
    EXPECT_EQ(job.progress().successCount, 6);
    EXPECT_EQ(folderFiles().size(), 6u);
    EXPECT_FALSE(job.resume());
}

TEST_F(RetryRunTest, ABlockedAddressPausesTheRunUntilResumed) {
    startRows(6);
    drive->setAddressBlock({.afterTransfers = 2, .seconds = 3600});
    job.click({.startRow = 0, .workers = 1, .folder = kFolder});
    ASSERT_TRUE(waitFor([&] { return job.progress().paused; }));
    EXPECT_EQ(job.progress().pauseReason, TXT("网盘限制了本机地址"));
    EXPECT_EQ(job.progress().failureCount, 0);
    drive->setAddressBlock({});
    job.unpause();
    job.waitUntilIdle();
    EXPECT_EQ(job.progress().successCount, 6);
    EXPECT_EQ(folderFiles().size(), 6u);
}

// The same transient failure row after row looks like a blocked address too: the run
// pauses instead of burning through the list.
TEST_F(RetryRunTest, RowsFailingTheSameWayInARowPauseTheRun) {
    settings.transferRetries = 0;
    TransferJob quick{onNetwork(session, quickNetwork), rows, {}};
    startRows(12);
    drive->setFault("/share/transfer", "500");
    quick.click({.startRow = 0, .workers = 1, .folder = kFolder});
    ASSERT_TRUE(waitFor([&] { return quick.progress().paused; }));
    EXPECT_EQ(quick.progress().failureCount, 5);
    EXPECT_NE(findText(quick.progress().pauseReason, TXT("连续5行")), -1)
        << toUtf8(quick.progress().pauseReason);
    const int sent = transfersActedOn();
    quick.stop();
    quick.waitUntilIdle();
    EXPECT_EQ(transfersActedOn(), sent) << "a paused run sent more";
    EXPECT_TRUE(quick.progress().resumable);
}

TEST_F(RetryRunTest, ThrottledRowsWaitAndDoNotFail) {
    startRows(12);
    drive->setRateLimit({.perSecond = 20, .burst = 2});
    run(6);
    EXPECT_EQ(job.progress().successCount, 12);
    EXPECT_GT(drive->filterCounts().limited, 0);
    EXPECT_GT(job.progress().pacing.throttles, 0);
}

// The look into the folder reads every page of it: a day folder grows past one page in a
// long run, and a file missed there would be sent again as a second copy.
TEST_F(RetryRunTest, TheFolderLookReadsEveryPage) {
    net::initCurlLibrary();
    nlohmann::json scenario = transferScenario(nlohmann::json::array());
    for (int i = 0; i < 1100; ++i)
        scenario["accounts"][0]["drive"].push_back(
            {{"path", std::string("/") + kFolder + "/file" + std::to_string(i) + ".txt"}, {"isdir", false}});
    drive = emulator::DriveEmulator::start(scenario);
    settings.driveBase = drive->baseUrl();
    signIn();
    const auto holds = [&](const std::vector<Text>& names) { return folderHolds(session, kFolder, names); };
    EXPECT_EQ(holds({"file3.txt", "file1099.txt"}), FolderHolds::All);
    EXPECT_EQ(holds({"file1099.txt", "missing.txt"}), FolderHolds::Some);
    EXPECT_EQ(holds({"missing.txt"}), FolderHolds::None);
    settings.driveProtocol = "current";
    EXPECT_EQ(holds({"file0.txt", "file1050.txt"}), FolderHolds::All);
}

}  // namespace
}  // namespace tarv::transfer::testing
