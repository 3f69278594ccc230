#include "harvest/fetch_job.h"

#include <algorithm>
#include <future>

#include "harvest/interval_wait.h"
#include "harvest/share_page_reader.h"
#include "harvest_fixture.h"
#include "text/converters.h"
#include "text/encoding.h"

namespace tarv::harvest {
namespace {

class SharePageReaderTest : public HarvestTest {};

TEST_F(SharePageReaderTest, PagesMapToOffsetsAndRowsCarryTheFourFields) {
    start({{"users", {userWithShares("1001", 90)}}});
    readSharePage(services, "1001", "1");
    readSharePage(services, "1001", "2");
    readSharePage(services, "1001", "5");
    EXPECT_EQ(pageStarts("1001"), (std::vector<std::string>{"0", "20", "80"}));
    ASSERT_EQ(ui.shareList().count(), 50);
    expectNumberedInOrder();
    EXPECT_EQ(ui.shareList().cell(0, 1), "share 1");
    EXPECT_EQ(ui.shareList().cell(0, 2), timestampToDateText("1482375600000"));
    EXPECT_EQ(ui.shareList().cell(0, 2), "2016-12-22 11:00:00");
    EXPECT_EQ(ui.shareList().cell(0, 3), emu->baseUrl() + "/share/link?shareid=5001&uk=1001");
    EXPECT_EQ(ui.shareList().cell(0, 4), "");
    EXPECT_EQ(ui.shareList().cell(20, 1), "share 21");
    EXPECT_EQ(ui.shareList().cell(49, 1), "share 90");
    EXPECT_EQ(ui.visibleRow(), 49);
}

TEST_F(SharePageReaderTest, SendsTheCookieRequestThenThePageWithItsCookies) {
    start({{"users", {userWithShares("1001", 3)}}});
    readSharePage(services, "1001", "1");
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
    EXPECT_EQ(ui.shareList().count(), 3);
}

TEST_F(SharePageReaderTest, QuotesLeaveTitlesAndRecordsWithoutIdAreSkipped) {
    json user = userWithShares("1001", 4);
    user["shares"][0]["title"] = "say \"hi\"";
    user["shares"][1]["hideShareid"] = true;
    user["shares"][2]["title"] = "中文 标题";
    start({{"users", {user}}});
    readSharePage(services, "1001", "1");
    // The title is held as its JSON form without quotes: an inner quote keeps its backslash.
    EXPECT_EQ(column(1), (std::vector<Text>{"say \\hi\\", TXT("中文 标题"), "share 4"}));
    expectNumberedInOrder();
}

TEST_F(SharePageReaderTest, PagesWithoutRecordsGiveNoRows) {
    start({{"users", {userWithShares("1001", 3)}}});
    readSharePage(services, "1001", "2");  // past the last share
    readSharePage(services, "999", "1");   // no such user
    emu->setFault("/wap/share/home", "500");
    readSharePage(services, "1001", "1");
    EXPECT_EQ(ui.shareList().count(), 0);
    EXPECT_EQ(ui.visibleRow(), 0);
}

TEST_F(SharePageReaderTest, ConcurrentPagesNumberRowsWithoutGaps) {
    start({{"users", {userWithShares("1001", 200)}}});
    std::vector<std::thread> readers;
    for (int p = 1; p <= 10; ++p)
        readers.emplace_back([this, p] { readSharePage(services, "1001", std::to_string(p)); });
    for (auto& t : readers) t.join();
    ASSERT_EQ(ui.shareList().count(), 200);
    expectNumberedInOrder();
    auto titles = column(1);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(std::unique(titles.begin(), titles.end()), titles.end());
}

TEST(IntervalWaitTest, CancelEndsARunningWaitAndLaterOnes) {
    IntervalWait wait;
    EXPECT_TRUE(wait.wait(0));
    EXPECT_TRUE(wait.wait(1));
    std::promise<bool> result;
    auto ended = result.get_future();
    std::thread waiter([&] { result.set_value(wait.wait(600000)); });
    wait.cancel();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(ended.get());
    waiter.join();
    EXPECT_FALSE(wait.wait(600000));
}

class FetchJobTest : public HarvestTest {
  protected:
    void fetch(const std::string& uk) {
        ui.setText(Window::Main, "编辑框_百度云ID", uk);
        startOrStopFetch(services);
    }
    bool finishes() {
        return waitUntil([this] { return fetchIdle(); });
    }
};

TEST_F(FetchJobTest, FortyFiveSharesWithTenWorkers) {
    start({{"users", {userWithShares("1001", 45)}}});
    ui.shareList().append({Text{}, "old row", Text{}, Text{}, Text{}});
    fetch("1001");
    ASSERT_TRUE(finishes());
    ASSERT_EQ(ui.shareList().count(), 45);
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
    const auto progress = fetchProgress();
    EXPECT_EQ(progress.shareCountText, "45");
    EXPECT_EQ(progress.pageTotal, 3);
    // The caption keeps the last progress text; a fast fetch may skip intermediate ones.
    EXPECT_EQ(ui.text(Window::Main, platform::kCaption), TXT("总数量：45 总页数：3 正在获取页：3"));
}

TEST_F(FetchJobTest, CaptionShowsEachPageOfASlowFetch) {
    start({{"users", {userWithShares("1001", 45)}}}, 30);
    ui.setText(Window::Main, "编辑框_线程", "1");
    fetch("1001");
    ASSERT_TRUE(finishes());
    std::vector<Text> captions;
    for (const auto& [key, value] : ui.textLog())
        if (key == testing::FakeUi::key(Window::Main, platform::kCaption)) captions.push_back(value);
    EXPECT_EQ(captions, (std::vector<Text>{TXT("总数量：45 总页数：3 正在获取页：1"),
                                           TXT("总数量：45 总页数：3 正在获取页：2"),
                                           TXT("总数量：45 总页数：3 正在获取页：3")}));
    EXPECT_EQ(ui.visibleRow(), 44);
}

TEST_F(FetchJobTest, PageTotalIsTheCeilingOfTwenty) {
    for (const auto& [count, pages] : std::vector<std::pair<std::string, int>>{
             {"0", 0}, {"", 0}, {"1", 1}, {"20", 1}, {"21", 2}, {"45", 3}, {"-5", 0}, {"abc", 0}})
        EXPECT_EQ(pageTotalOf(count), pages) << count;
}

TEST_F(FetchJobTest, TwentyAndTwentyOneShares) {
    start({{"users", {userWithShares("20", 20), userWithShares("21", 21, 7000)}}});
    for (const auto& [uk, pages] : std::vector<std::pair<std::string, std::size_t>>{{"20", 1}, {"21", 2}}) {
        emu->clearLog();
        fetch(uk);
        ASSERT_TRUE(finishes());
        EXPECT_EQ(pageStarts(uk).size(), 1 + pages) << uk;
        EXPECT_EQ(ui.shareList().count(), std::stoi(uk));
    }
}

TEST_F(FetchJobTest, FirstPageTwoOfFiveReadsPagesThreeToFive) {
    start({{"users", {userWithShares("1001", 100)}}});
    ui.setText(Window::Main, "编辑框_获取开始", "2");
    fetch("1001");
    ASSERT_TRUE(finishes());
    auto starts = pageStarts("1001");
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<std::string>{"0", "40", "60", "80"}));
    EXPECT_EQ(ui.shareList().count(), 60);
}

TEST_F(FetchJobTest, NegativeFirstPageHandsOutPageZeroAndGoesOn) {
    start({{"users", {userWithShares("1001", 45)}}});
    ui.setText(Window::Main, "编辑框_获取开始", "-1");
    ui.setText(Window::Main, "编辑框_线程", "1");
    fetch("1001");
    ASSERT_TRUE(finishes());
    // The probe, then pages 0 to 3: one worker does not stop at page 0.
    EXPECT_EQ(pageStarts("1001"), (std::vector<std::string>{"0", "-20", "0", "20", "40"}));
}

TEST_F(FetchJobTest, CaptionFollowsThePagesHandedOutDuringAnInterval) {
    start({{"users", {userWithShares("1001", 45)}}});
    ui.setText(Window::Main, "编辑框_线程", "3");
    ui.setText(Window::Main, "编辑框_间隔", "3");
    fetch("1001");
    // All three pages are handed out at once; the caption names the last of them while
    // the workers still wait out the interval, not only once the pages have been read.
    ASSERT_TRUE(waitUntil([this] {
        return ui.text(Window::Main, platform::kCaption) == TXT("总数量：45 总页数：3 正在获取页：3");
    }));
    EXPECT_EQ(pageStarts("1001").size(), 1u);  // no page read yet, only the probe
    ASSERT_TRUE(finishes());
    EXPECT_EQ(ui.shareList().count(), 45);
    ui.setText(Window::Main, "编辑框_间隔", "0");
    fetch("1001");  // puts the interval back for the tests after this one
    ASSERT_TRUE(finishes());
}

TEST_F(FetchJobTest, FirstPageBeyondTheLastClearsAndEnds) {
    start({{"users", {userWithShares("1001", 30)}}});
    ui.shareList().append({Text{}, "old row", Text{}, Text{}, Text{}});
    ui.setText(Window::Main, "编辑框_获取开始", "7");
    fetch("1001");
    ASSERT_TRUE(finishes());
    EXPECT_EQ(ui.shareList().count(), 0);
    EXPECT_EQ(pageStarts("1001").size(), 1u);
}

TEST_F(FetchJobTest, StopDuringARun) {
    start({{"users", {userWithShares("1001", 400)}}});
    // Each worker claims its page, then waits out the interval: the clicks below all land
    // while pages 1 and 2 are handed out and not yet read.
    ui.setText(Window::Main, "编辑框_线程", "2");
    ui.setText(Window::Main, "编辑框_间隔", "2");
    fetch("1001");
    EXPECT_EQ(button(), TXT("停止获取"));
    ASSERT_TRUE(waitUntil([] { return fetchProgress().nextIndex == 2; }));

    fetch("");  // an empty user id changes nothing while the job runs
    EXPECT_EQ(button(), TXT("停止获取"));
    fetch("1001");
    EXPECT_EQ(button(), TXT("正在停止"));
    fetch("1001");  // a click while stopping keeps stopping
    EXPECT_EQ(button(), TXT("正在停止"));

    ASSERT_TRUE(finishes());
    // The pages already handed out are still read in full; nothing new is handed out.
    EXPECT_EQ(fetchProgress().nextIndex, 2);
    EXPECT_EQ(ui.shareList().count(), 40);
    expectNumberedInOrder();
    setFetchInterval(0);
}

TEST_F(FetchJobTest, ProbeWithoutPagesLeavesTheListAlone) {
    start({{"users", {userWithShares("1001", 0)}}});
    ui.shareList().append({Text{}, "kept", Text{}, Text{}, Text{}});
    fetch("1001");    // no shares
    fetch("424242");  // no such user
    emu->setFault("/wap/share/home", "drop");
    fetch("1001");
    EXPECT_EQ(ui.shareList().count(), 1);
    EXPECT_EQ(button(), TXT("开始获取"));
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(FetchJobTest, WorkerCountBelowOneCountsAsOne) {
    start({{"users", {userWithShares("1001", 45)}}});
    ui.setText(Window::Main, "编辑框_线程", "0");
    fetch("1001");
    ASSERT_TRUE(finishes());
    EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "1");
    EXPECT_EQ(ui.shareList().count(), 45);
}

TEST_F(FetchJobTest, RefusedWhileATransferRuns) {
    start({{"users", {userWithShares("1001", 45)}}});
    ui.shareList().append({Text{}, "being transferred", Text{}, Text{}, Text{}});
    ui.setText(Window::Main, "开始转存", TXT("停止转存"));
    fetch("1001");
    EXPECT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.shareList().count(), 1);
    EXPECT_EQ(button(), TXT("开始获取"));
}

TEST_F(FetchJobTest, IntervalDelaysTheFirstPageRequest) {
    start({{"users", {userWithShares("1001", 10)}}});
    ui.setText(Window::Main, "编辑框_间隔", "3");
    ui.setText(Window::Main, "编辑框_线程", "1");
    const auto clicked = std::chrono::steady_clock::now();
    fetch("1001");
    EXPECT_EQ(fetchInterval(), 3000);
    // The worker's first request is the cookie request after the probe's two. Look at the
    // log until it shows up: a read that already holds it was started after it arrived.
    std::chrono::steady_clock::time_point seen;
    ASSERT_TRUE(waitUntil([&] {
        seen = std::chrono::steady_clock::now();
        return emu->log().size() > 2;
    }));
    EXPECT_GE(seen - clicked, std::chrono::milliseconds(2990));
    ASSERT_TRUE(finishes());
    EXPECT_EQ(ui.shareList().count(), 10);
    ui.setText(Window::Main, "编辑框_间隔", "0");
    fetch("1001");  // puts the interval back for the tests after this one
    ASSERT_TRUE(finishes());
    EXPECT_EQ(fetchInterval(), 0);
}

}  // namespace
}  // namespace tarv::harvest
