#include "harvest/fetch_job.h"

#include <algorithm>
#include <future>

#include "drive/share_key.h"
#include "harvest/share_page_reader.h"
#include "harvest_fixture.h"
#include "net/network.h"
#include "support/recording_server.h"
#include "text/converters.h"
#include "text/encoding.h"

namespace tarv::harvest {
namespace {

class SharePageReaderTest : public HarvestTest {};

// A share-home page as the drive embeds it, with the count and the records given as JSON text.
std::string shareHomePage(const std::string& count, const std::string& records) {
    return "<html><head><title>x</title></head><body><script>window.yunData = {\"uk\":7001,"
           "\"pubshare_count\":" +
           count + ",\"feedata\":{\"errno\":0,\"records\":" + records + "}};</script></body></html>";
}

test::CannedResponse htmlAnswer(std::string body) {
    return {
        .status = 200, .headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = std::move(body)};
}

TEST_F(SharePageReaderTest, PagesMapToOffsetsAndRowsCarryTheFourFields) {
    start({{"users", {userWithShares("1001", 90)}}});
    EXPECT_EQ(read("1001", "1"), 19);
    EXPECT_EQ(read("1001", "2"), 39);
    EXPECT_EQ(read("1001", "5"), 49);
    EXPECT_EQ(pageStarts("1001"), (std::vector<std::string>{"0", "20", "80"}));
    ASSERT_EQ(rows.count(), 50);
    expectNumberedInOrder();
    EXPECT_EQ(rows.cell(0, 1), "share 1");
    EXPECT_EQ(rows.cell(0, 2), timestampToDateText("1482375600000"));
    EXPECT_EQ(rows.cell(0, 2), "2016-12-22 11:00:00");
    EXPECT_EQ(rows.cell(0, 3), emu->baseUrl() + "/share/link?shareid=5001&uk=1001");
    EXPECT_EQ(rows.cell(0, 4), "");
    EXPECT_EQ(rows.cell(20, 1), "share 21");
    EXPECT_EQ(rows.cell(49, 1), "share 90");
}

TEST_F(SharePageReaderTest, SendsTheCookieRequestThenThePageWithItsCookies) {
    start({{"users", {userWithShares("1001", 3)}}});
    read("1001", "1");
    const auto log = emu->log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/wap/share/home?uk=1001&third=0");
    EXPECT_EQ(log[1].target, "/wap/share/home?third=0&uk=1001&start=0");
    auto header = [](const emulator::LoggedRequest& r, const std::string& name) {
        std::string value;
        for (const auto& [n, v] : r.headers)
            if (n == name) value = v;
        return value;
    };
    EXPECT_EQ(header(log[0], "Cookie"), "");
    EXPECT_TRUE(header(log[1], "Cookie").starts_with("BAIDUID="));
    EXPECT_EQ(
        header(log[1], "User-Agent"),
        "Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/34.0.1847.114 Mobile Safari/537.36");
    EXPECT_EQ(rows.count(), 3);
}

TEST_F(SharePageReaderTest, TitlesShowDecodedAndRecordsWithoutIdAreSkipped) {
    json user = userWithShares("1001", 5);
    user["shares"][0]["title"] = "say \"hi\"";
    user["shares"][1]["hideShareid"] = true;
    user["shares"][2]["title"] = "中文 标题";
    // A record that writes every non-ASCII character as \uXXXX, quotes and all.
    user["shares"][3]["title"] = "电影 \"导演剪辑版\"·😀.mkv";
    user["shares"][3]["asciiJson"] = true;
    start({{"users", {user}}});
    read("1001", "1");
    // The title reads as the sharer wrote it: its JSON escapes decoded, an inner quote a quote.
    EXPECT_EQ(column(1), (std::vector<Text>{"say \"hi\"", TXT("中文 标题"), TXT("电影 \"导演剪辑版\"·😀.mkv"),
                                            "share 5"}));
    expectNumberedInOrder();
}

TEST_F(SharePageReaderTest, EveryRecordStandsOnItsOwnAndOnlyDigitIdsGiveRows) {
    // Each record with the share link it gives; an empty link: no row, one skipped record.
    const std::vector<std::pair<std::string, std::string>> records{
        {R"({"shareid":7600001,"uk":7001,"title":"plain"})", "shareid=7600001&uk=7001"},
        {R"({"shareid":true,"uk":7001})", ""},
        {R"({"shareid":{"id":7600004},"uk":7001})", ""},
        {R"({"shareid":[7600005],"uk":7001})", ""},
        {R"({"shareid":"7600006abc","uk":7001})", ""},
        {R"({"shareid":-7600007,"uk":7001})", ""},
        {R"({"shareid":7600008.5,"uk":7001})", ""},
        {R"({"shareid":null,"uk":7001})", ""},
        {R"({"shareid":7600009,"uk":""})", ""},
        {R"({"shareid":7600010,"uk":-7001})", ""},
        {R"({"shareid":1e23,"uk":7001})", ""},
        {R"({"shareid":1e400,"uk":7001})", ""},  // beyond a double: the parser refuses it
        {R"({"shareid":7600011,"uk":7001,"title":"a" "b"})", ""},
        {R"("7600012")", ""},
        {R"({"shareid":"7600013","uk":"7001","title":"quoted ids"})", "shareid=7600013&uk=7001"},
        {R"({"shareid":18446744073709551617,"uk":99999999999999999999999,"title":"huge"})",
         "shareid=18446744073709551617&uk=99999999999999999999999"},
        {R"({"shareid":"7600014","uk":7001,"shareid":7600015})", "shareid=7600015&uk=7001"},
        {R"({"title":"]}]}],","shareid":7600016,"uk":7001})", "shareid=7600016&uk=7001"},
    };
    std::string array = "[";
    std::vector<Text> links;
    int skipped = 0;
    for (const auto& [record, link] : records) {
        array += (array.size() > 1 ? ",\n " : "") + record;
        if (link.empty())
            ++skipped;
        else
            links.push_back(link);
    }
    test::RecordingServer server;
    server.on("/wap/share/home", htmlAnswer(shareHomePage("18", array + "]")));
    settings.driveBase = server.base();

    const auto read = fetchSharePage(settings, rows, "7001", "1");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->records, static_cast<int>(records.size()));
    EXPECT_EQ(read->skipped, skipped);
    std::vector<Text> shown;
    for (const Text& link : column(3)) shown.push_back(link.substr(link.find("shareid=")));
    EXPECT_EQ(shown, links);
    EXPECT_EQ(column(1)[0], "plain");
    EXPECT_EQ(column(1)[4], "]}]}],");
    expectNumberedInOrder();
}

// A cookie request answered with an error status sets no cookie, and the page then comes
// back without records: that page failed, it is not an empty one.
TEST_F(SharePageReaderTest, ACookieRequestAnsweredWithAnErrorFailsThePage) {
    test::RecordingServer server;
    server.on("/wap/share/home?uk=7001&third=0", {.status = 500, .headers = {}, .body = "busy"});
    server.on("/wap/share/home", htmlAnswer(shareHomePage("40", "[]")));
    settings.driveBase = server.base();
    const auto read = fetchSharePage(settings, rows, "7001", "2");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->failed);
    EXPECT_EQ(read->failure, "HTTP 500");
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(SharePageReaderTest, PagesWithoutRecordsGiveNoRows) {
    start({{"users", {userWithShares("1001", 3)}}});
    EXPECT_EQ(read("1001", "2"), -1);  // past the last share
    EXPECT_EQ(read("999", "1"), -1);   // no such user
    emu->setFault("/wap/share/home", "500");
    EXPECT_EQ(read("1001", "1"), -1);
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(SharePageReaderTest, ConcurrentPagesNumberRowsWithoutGaps) {
    start({{"users", {userWithShares("1001", 200)}}});
    std::vector<std::thread> readers;
    for (int p = 1; p <= 10; ++p) readers.emplace_back([this, p] { read("1001", std::to_string(p)); });
    for (auto& t : readers) t.join();
    ASSERT_EQ(rows.count(), 200);
    expectNumberedInOrder();
    auto titles = column(1);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::unique(titles.begin(), titles.end()), titles.end());
}

// A page read again (it moved while the next was read) adds only the shares the list lacks.
TEST_F(SharePageReaderTest, AFetchLeavesOutSharesTheListHolds) {
    start({{"users", {userWithShares("1001", 30)}}});
    rows.setShareKey([this](std::string_view link) { return drive::shareKeyOf(link, settings.driveBase); });
    rows.append({"", "kept", "", emu->baseUrl() + "/share/link?shareid=5003&uk=1001", ""});
    const auto first = fetchSharePage(settings, rows, "1001", "1", {}, /*skipRepeated=*/true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->duplicates, 1);
    EXPECT_EQ(rows.count(), 20);
    const auto again = fetchSharePage(settings, rows, "1001", "1", {}, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->duplicates, 20);
    EXPECT_EQ(again->lastRow, -1);
    const auto next = fetchSharePage(settings, rows, "1001", "2", {}, true);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->duplicates, 0);
    EXPECT_EQ(rows.count(), 30);
    expectNumberedInOrder();
    // The search lists what it finds as it always has.
    EXPECT_EQ(fetchSharePage(settings, rows, "1001", "2")->lastRow, 39);
}

// The pause before a page, the fetch's and the search's, is the pacer clock's wait.
TEST(PagePause, CancelEndsARunningPauseAndLaterOnes) {
    net::SteadyPacerClock clock;
    const auto pauseFor = [&clock](int milliseconds, std::stop_token cancel) {
        return clock.waitUntil(clock.now() + std::chrono::milliseconds(milliseconds), cancel);
    };
    std::stop_source cancel;
    EXPECT_TRUE(pauseFor(0, cancel.get_token()));
    EXPECT_TRUE(pauseFor(1, cancel.get_token()));
    std::promise<bool> result;
    auto ended = result.get_future();
    std::thread waiter([&] { result.set_value(pauseFor(600000, cancel.get_token())); });
    cancel.request_stop();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    waiter.join();
    EXPECT_FALSE(pauseFor(600000, cancel.get_token()));
    EXPECT_FALSE(pauseFor(0, cancel.get_token()));
}

TEST_F(SharePageReaderTest, ACancelledReadSendsNothing) {
    start({{"users", {userWithShares("1001", 3)}}});
    std::stop_source cancel;
    cancel.request_stop();
    EXPECT_FALSE(fetchSharePage(settings, rows, "1001", "1", cancel.get_token()));
    EXPECT_TRUE(emu->log().empty());
}

class FetchJobTest : public HarvestTest {
  protected:
    // A click as the button makes it; false when the job ignored it. Returns once the probe
    // has decided, as the button's caption would show.
    bool fetch(const std::string& uk) {
        request.uk = uk;
        const bool taken = job.click(request);
        EXPECT_TRUE(waitUntil([this] { return !job.progress().probing; }));
        return taken;
    }
    bool finishes() {
        job.waitUntilIdle();
        return job.state() == jobs::JobState::Idle;
    }
    jobs::JobState state() { return job.state(); }
    // The page the newest announcement claimed, for each announcement that had one.
    std::vector<int> announcedPages() {
        std::lock_guard lock(mutex);
        std::vector<int> pages;
        for (const auto& p : changes)
            if (p.pageClaimed && (pages.empty() || pages.back() != p.nextIndex)) pages.push_back(p.nextIndex);
        return pages;
    }

    FetchRequest request{.uk = {}, .firstPage = 0, .workers = 10, .intervalMs = 0};
    std::atomic<bool> transferActive{false};
    std::atomic<int> refusals{0};
    std::mutex mutex;
    std::vector<FetchJob::Progress> changes;
    std::vector<FetchRequest> started;
    std::vector<FetchJob::NothingListed> nothing;
    std::atomic<int> implausible{0};
    FetchJob job{settings,
                 net::Network::defaults(),
                 rows,
                 [this] { return transferActive.load(); },
                 {.changed =
                      [this] {
                          // Read under the test's lock, so the record keeps the order of the reads.
                          std::lock_guard lock(mutex);
                          changes.push_back(job.progress());
                      },
                  .refused = [this] { ++refusals; },
                  .started =
                      [this](const FetchRequest& effective) {
                          std::lock_guard lock(mutex);
                          started.push_back(effective);
                      },
                  .nothingListed =
                      [this](FetchJob::NothingListed why) {
                          std::lock_guard lock(mutex);
                          nothing.push_back(why);
                      },
                  .implausibleCount = [this] { ++implausible; }}};
};

TEST_F(FetchJobTest, FortyFiveSharesWithTenWorkers) {
    start({{"users", {userWithShares("1001", 45)}}});
    rows.append({Text{}, "old row", Text{}, Text{}, Text{}});
    fetch("1001");
    ASSERT_TRUE(finishes());
    ASSERT_EQ(rows.count(), 45);
    expectNumberedInOrder();
    auto titles = column(1);
    std::sort(titles.begin(), titles.end());
    std::vector<Text> expected;
    for (int i = 1; i <= 45; ++i) expected.push_back("share " + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(titles, expected);
    // The probe's page 1, then pages 1, 2 and 3 once each.
    auto starts = pageStarts("1001");
    ASSERT_EQ(starts.size(), 4u);
    std::sort(starts.begin() + 1, starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{"0", "0", "20", "40"}));
    const auto progress = job.progress();
    EXPECT_EQ(progress.shareCountText, "45");
    EXPECT_EQ(progress.pageTotal, 3);
    EXPECT_EQ(progress.nextIndex, 3);
    EXPECT_EQ(progress.lastRow, 44);
    EXPECT_EQ(progress.run, 1u);
    // The last announcement is the end, with every page handed out.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().state, jobs::JobState::Idle);
    EXPECT_EQ(changes.back().nextIndex, 3);
}

TEST_F(FetchJobTest, EachPageOfASlowFetchIsAnnounced) {
    start({{"users", {userWithShares("1001", 45)}}}, 30);
    request.workers = 1;
    fetch("1001");
    ASSERT_TRUE(finishes());
    EXPECT_EQ(announcedPages(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(job.progress().lastRow, 44);
}

TEST_F(FetchJobTest, PageTotalIsTheCeilingOfTwenty) {
    for (const auto& [count, pages] : std::vector<std::pair<std::string, int>>{{"0", 0},
                                                                               {"", 0},
                                                                               {"1", 1},
                                                                               {"20", 1},
                                                                               {"21", 2},
                                                                               {"45", 3},
                                                                               {" 45", 3},
                                                                               {"-5", 0},
                                                                               {"abc", 0},
                                                                               {"1.5", 0},
                                                                               {"1e3", 0},
                                                                               {"10000000", 500000},
                                                                               {"10000001", 0},
                                                                               {"1000000000000", 0}})
        EXPECT_EQ(pageTotalOf(count), pages) << count;
    EXPECT_EQ(shareCountOf("0"), 0);
    EXPECT_EQ(shareCountOf("18446744073709551617"), std::nullopt);
    EXPECT_EQ(shareCountOf(""), std::nullopt);
}

TEST_F(FetchJobTest, TwentyAndTwentyOneShares) {
    start({{"users", {userWithShares("20", 20), userWithShares("21", 21, 7000)}}});
    for (const auto& [uk, pages] : std::vector<std::pair<std::string, std::size_t>>{{"20", 1}, {"21", 2}}) {
        emu->clearLog();
        fetch(uk);
        ASSERT_TRUE(finishes());
        EXPECT_EQ(pageStarts(uk).size(), 1 + pages) << uk;
        EXPECT_EQ(rows.count(), std::stoi(uk));
    }
}

TEST_F(FetchJobTest, FirstPageTwoOfFiveReadsPagesThreeToFive) {
    start({{"users", {userWithShares("1001", 100)}}});
    request.firstPage = 2;
    fetch("1001");
    ASSERT_TRUE(finishes());
    auto starts = pageStarts("1001");
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{"0", "40", "60", "80"}));
    EXPECT_EQ(rows.count(), 60);
}

TEST_F(FetchJobTest, NegativeFirstPageHandsOutPageZeroAndGoesOn) {
    start({{"users", {userWithShares("1001", 45)}}});
    request.firstPage = -1;
    request.workers = 1;
    fetch("1001");
    ASSERT_TRUE(finishes());
    // The probe, then pages 0 to 3: one worker does not stop at page 0.
    EXPECT_EQ(pageStarts("1001"), (std::vector<std::string>{"0", "-20", "0", "20", "40"}));
}

TEST_F(FetchJobTest, PagesHandedOutDuringAnIntervalAreAnnouncedAtOnce) {
    start({{"users", {userWithShares("1001", 45)}}});
    request.workers = 3;
    request.intervalMs = 3000;
    fetch("1001");
    // All three pages are handed out at once and announced while the workers still wait out
    // the interval, not only once the pages have been read.
    ASSERT_TRUE(waitUntil([this] {
        const auto pages = announcedPages();
        return !pages.empty() && pages.back() == 3;
    }));
    EXPECT_EQ(pageStarts("1001").size(), 1u);  // no page read yet, only the probe
    EXPECT_EQ(job.intervalMs(), 3000);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(rows.count(), 45);
}

TEST_F(FetchJobTest, FirstPageBeyondTheLastClearsAndEnds) {
    start({{"users", {userWithShares("1001", 30)}}});
    rows.append({Text{}, "old row", Text{}, Text{}, Text{}});
    request.firstPage = 7;
    fetch("1001");
    ASSERT_TRUE(finishes());
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(pageStarts("1001").size(), 1u);
}

TEST_F(FetchJobTest, StopDuringARun) {
    start({{"users", {userWithShares("1001", 400)}}});
    request.workers = 2;
    request.intervalMs = 2000;
    fetch("1001");
    EXPECT_EQ(state(), jobs::JobState::Running);
    ASSERT_TRUE(waitUntil([this] { return rows.count() == 40 && job.progress().nextIndex == 4; }));

    // Pages 3 and 4 wait out their pause. Whatever the box holds, the click stops at once,
    // and asks the drive nothing: no check comes before it.
    const std::size_t requests = emu->log().size();
    EXPECT_TRUE(fetch(""));
    // The pauses end on the stop at once: the job may be idle already.
    EXPECT_NE(state(), jobs::JobState::Running);

    ASSERT_TRUE(finishes());
    EXPECT_EQ(emu->log().size(), requests);
    // The pauses ended with the stop: the two pages are counted as not read.
    const FetchJob::Progress p = job.progress();
    EXPECT_EQ(p.nextIndex, 4);
    EXPECT_EQ(p.lostPages, 2);
    EXPECT_EQ(p.lostWhy, TXT("已停止"));
    EXPECT_EQ(rows.count(), 40);
    expectNumberedInOrder();
    EXPECT_EQ(started.size(), 1u);
    EXPECT_EQ(p.checks, 1u);
}

// A click while the workers stop (one waits for its stalled page to give up) keeps stopping:
// it starts nothing.
TEST_F(FetchJobTest, AClickWhileStoppingKeepsStopping) {
    start({{"users", {userWithShares("1001", 400)}}});
    request.workers = 2;
    request.intervalMs = 200;
    fetch("1001");
    ASSERT_TRUE(waitUntil([this] { return rows.count() >= 20; }));
    emu->setFault("/wap/share/home", "stall");
    const std::size_t requests = emu->log().size();
    ASSERT_TRUE(waitUntil([&] { return emu->log().size() > requests; }));
    EXPECT_TRUE(fetch(""));
    EXPECT_EQ(state(), jobs::JobState::Stopping);
    fetch("1001");
    EXPECT_NE(state(), jobs::JobState::Running);
    ASSERT_TRUE(finishes());
    EXPECT_EQ(started.size(), 1u);
    emu->setFault("/wap/share/home", "");
}

// A stalled first page does not hold the user: a click stops the check, nothing starts and
// the list stays as it was.
TEST_F(FetchJobTest, AClickDuringTheCheckStopsIt) {
    start({{"users", {userWithShares("1001", 45)}}});
    emu->setFault("/wap/share/home", "stall");
    rows.append({Text{}, "kept", Text{}, Text{}, Text{}});
    request.uk = "1001";
    EXPECT_TRUE(job.click(request));
    EXPECT_TRUE(job.progress().probing);
    EXPECT_EQ(job.stateWithCheck(), jobs::JobState::Running);
    ASSERT_TRUE(waitUntil([this] { return !emu->log().empty(); }));
    EXPECT_TRUE(job.click(request));
    EXPECT_EQ(job.stateWithCheck(), jobs::JobState::Stopping);
    job.waitUntilIdle();
    const FetchJob::Progress p = job.progress();
    EXPECT_FALSE(p.probing);
    EXPECT_EQ(p.checkEnd, FetchJob::CheckEnd::Stopped);
    EXPECT_EQ(p.checkedUk, "1001");
    EXPECT_EQ(p.run, 0u);
    EXPECT_EQ(rows.count(), 1);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(nothing.empty());
}

TEST_F(FetchJobTest, ProbeWithoutPagesLeavesTheListAlone) {
    start({{"users", {userWithShares("1001", 0)}}});
    rows.append({Text{}, "kept", Text{}, Text{}, Text{}});
    fetch("1001");  // no shares: a count of 0
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(state(), jobs::JobState::Idle);
    EXPECT_EQ(job.progress().run, 0u);
    EXPECT_EQ(refusals, 0);
    EXPECT_TRUE(nothing.empty());
}

TEST_F(FetchJobTest, AProbePageWithNeitherRecordsNorCountClearsTheListAndSaysWhy) {
    start({{"users", {userWithShares("1001", 3)}}});
    const std::vector<std::tuple<std::string, std::string, FetchJob::NothingListed>> cases{
        {"424242", "", FetchJob::NothingListed::NoShareData},  // no such user
        {"1001", "drop", FetchJob::NothingListed::NoAnswer},
    };
    for (const auto& [uk, fault, why] : cases) {
        rows.append({Text{}, "old row", Text{}, Text{}, Text{}});
        if (!fault.empty()) emu->setFault("/wap/share/home", fault);
        fetch(uk);
        EXPECT_EQ(rows.count(), 0) << uk;
        ASSERT_EQ(nothing.size(), 1u) << uk;
        EXPECT_EQ(nothing[0], why) << uk;
        nothing.clear();
    }
    // A transfer writes into the rows: the clearing is refused, as a start would be.
    rows.append({Text{}, "being transferred", Text{}, Text{}, Text{}});
    transferActive = true;
    fetch("424242");
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(rows.count(), 1);
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(job.progress().run, 0u);
}

TEST_F(FetchJobTest, AProbeTheDriveAnswersWithAnErrorSaysSo) {
    test::RecordingServer server;
    settings.driveBase = server.base();
    const std::vector<std::pair<std::string, FetchJob::NothingListed>> cases{
        {R"({"errno":2,"show_msg":"请求失败"})", FetchJob::NothingListed::DriveRefused},
        {R"({"errno":-6})", FetchJob::NothingListed::DriveRefused},
        {R"({"errno":0})", FetchJob::NothingListed::NoShareData},
        {"<html><body>nothing here</body></html>", FetchJob::NothingListed::NoShareData},
    };
    for (const auto& [answer, why] : cases) {
        server.on("/wap/share/home", htmlAnswer(answer));
        fetch("7001");
        ASSERT_EQ(nothing.size(), 1u) << answer;
        EXPECT_EQ(nothing[0], why) << answer;
        nothing.clear();
    }
}

TEST_F(FetchJobTest, ImplausibleCountsAreReportedAndNotFollowed) {
    test::RecordingServer server;
    settings.driveBase = server.base();
    rows.append({Text{}, "kept", Text{}, Text{}, Text{}});
    for (const std::string count : {"1000000000000", "10000001", "-5", "1.5", "1e3", "\"45\"", "true"}) {
        server.clearRequests();
        server.on("/wap/share/home", htmlAnswer(shareHomePage(count, "[]")));
        implausible = 0;
        fetch("7001");
        EXPECT_EQ(implausible, 1) << count;
        EXPECT_EQ(server.requests().size(), 2u) << count;  // the probe's two, no page
    }
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(job.progress().run, 0u);
    EXPECT_TRUE(nothing.empty());
}

TEST_F(FetchJobTest, PagesThatComeBackEmptyEndTheRunWhateverTheCount) {
    test::RecordingServer server;
    settings.driveBase = server.base();
    const auto pagesRead = [&server] {
        std::vector<std::string> starts;
        for (const auto& r : server.requests())
            if (r.target.starts_with("/wap/share/home?third=0"))
                starts.push_back(r.target.substr(r.target.find("&start=") + 7));
        return starts;
    };
    // One page of shares where a hundred are claimed: the pages after it hold none.
    server.on("/wap/share/home?third=0&uk=7001&start=0",
              htmlAnswer(shareHomePage("100", R"([{"shareid":1,"uk":7001,"title":"only"}])")));
    server.on("/wap/share/home", htmlAnswer(shareHomePage("100", "[]")));
    request.workers = 1;
    fetch("7001");
    ASSERT_TRUE(finishes());
    EXPECT_EQ(pagesRead(), (std::vector<std::string>{"0", "0", "20", "40", "60"}));
    EXPECT_EQ(rows.count(), 1);

    // A million claimed, none delivered: a few pages per worker, not fifty thousand.
    server.clearRequests();
    server.on("/wap/share/home?third=0&uk=7001&start=0", htmlAnswer(shareHomePage("1000000", "[]")));
    request.workers = 4;
    fetch("7001");
    ASSERT_TRUE(finishes());
    EXPECT_EQ(job.progress().pageTotal, 50000);
    // The probe, the empty pages in a row that end it, and what the workers had claimed
    // before their neighbours' pages came back (each may take one more meanwhile).
    EXPECT_LE(pagesRead().size(), 1u + kEmptyPagesToEnd + 2u * request.workers);
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(FetchJobTest, WorkerCountBelowOneCountsAsOne) {
    start({{"users", {userWithShares("1001", 45)}}});
    request.workers = 0;
    fetch("1001");
    ASSERT_TRUE(finishes());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].workers, 1);
    EXPECT_EQ(rows.count(), 45);
}

TEST_F(FetchJobTest, RefusedWhileATransferRuns) {
    start({{"users", {userWithShares("1001", 45)}}});
    rows.append({Text{}, "being transferred", Text{}, Text{}, Text{}});
    transferActive = true;
    fetch("1001");
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(state(), jobs::JobState::Idle);
    EXPECT_TRUE(started.empty());
}

TEST_F(FetchJobTest, IntervalDelaysTheFirstPageRequest) {
    start({{"users", {userWithShares("1001", 10)}}});
    request.intervalMs = 3000;
    request.workers = 1;
    const auto clicked = std::chrono::steady_clock::now();
    fetch("1001");
    EXPECT_EQ(job.intervalMs(), 3000);
    // The worker's first request is the cookie request after the probe's two. Look at the
    // log until it shows up: a read that already holds it was started after it arrived.
    std::chrono::steady_clock::time_point seen;
    ASSERT_TRUE(waitUntil([&] {
        seen = std::chrono::steady_clock::now();
        return emu->log().size() > 2;
    }));
    EXPECT_GE(seen - clicked, std::chrono::milliseconds(2990));
    ASSERT_TRUE(finishes());
    EXPECT_EQ(rows.count(), 10);
}

TEST_F(FetchJobTest, TheJobsEndCutsAPauseShort) {
    start({{"users", {userWithShares("1001", 45)}}});
    request.intervalMs = 600000;
    request.workers = 2;
    auto early =
        std::make_unique<FetchJob>(settings, net::Network::defaults(), rows, nullptr, FetchJob::Events{});
    request.uk = "1001";
    ASSERT_TRUE(early->click(request));
    ASSERT_TRUE(waitUntil([&] { return early->progress().nextIndex == 2; }));
    early.reset();  // joins its workers: they must not sit out ten minutes
    EXPECT_EQ(pageStarts("1001").size(), 1u);
}

}  // namespace
}  // namespace tarv::harvest
