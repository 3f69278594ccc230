#include "harvest/share_search.h"

#include <future>
#include <optional>
#include <thread>

#include "harvest_fixture.h"
#include "net/network.h"
#include "net/request_scope.h"
#include "text/encoding.h"

namespace tarv::harvest {
namespace {

class ShareSearchTest : public HarvestTest {
  protected:
    void SetUp() override {
        json shortUser = userWithShares("1003", 3, 9000);
        shortUser["shares"][0]["short"] = "1abc";
        start({{"users", {userWithShares("1001", 30), userWithShares("1002", 2, 8000), shortUser}},
               {"search",
                {{"电影",
                  {"{base}/share/home?uk=1001&view=baidu",  // uk= inside the query
                   "{base}/pan.baidu/home?uk=1002",         // uk= at the end
                   "http://127.0.0.1:1/elsewhere",          // no "baidu": skipped, never asked
                   "{base}/s/1abc?from=baidu",              // short link: its page names the user
                   "{base}/baidu/nothing",                  // no user at all
                   "{base}/baidu?uk=12x4&x=1"}}}}});        // not a number: no user
    }
    // A search as the button starts it; what it told along the way is kept.
    SearchOutcome search(const Text& keyword, int pages = 2) {
        const SearchEvents events{
            .reading = [this](bool on) { reading.push_back(on); },
            .shown = [this](int row) { shown.push_back(row); },
            .usersRead = [this](int read, int named) { users.emplace_back(read, named); }};
        const SearchResult result =
            searchShares(settings, rows, {.keyword = keyword, .pages = pages, .intervalMs = 0}, events);
        reason = result.reason;
        return result.outcome;
    }
    Text reason;
    std::vector<bool> reading;
    std::vector<int> shown;
    std::vector<std::pair<int, int>> users;  // users read, of those named
    // The uk of every share page request, in order.
    std::vector<std::string> pageUsers() {
        std::vector<std::string> users;
        for (const auto& r : emu->log()) {
            const std::string prefix = "/wap/share/home?third=0&uk=";
            if (!r.target.starts_with(prefix)) continue;
            users.push_back(r.target.substr(prefix.size(), r.target.find("&start=") - prefix.size()));
        }
        return users;
    }
    std::string cookieOf(const std::string& targetStart) {
        for (const auto& r : emu->log())
            if (r.target.starts_with(targetStart))
                for (const auto& [name, value] : r.headers)
                    if (name == "Cookie") return value;
        return {};
    }
};

TEST_F(ShareSearchTest, EachLinkFormGivesItsOwnUser) {
    settings.searchCookies = "BDUSS=secret; PANWEB=1";
    rows.append({Text{}, "earlier", Text{}, Text{}, Text{}});
    EXPECT_EQ(search(TXT("电影")), SearchOutcome::Done);

    EXPECT_EQ(pageUsers(),
              (std::vector<std::string>{"1001", "1001", "1002", "1002", "1003", "1003", "", "", "", ""}));
    // 20 + 10 of 1001, 2 of 1002, 3 of 1003, after the row that was there.
    ASSERT_EQ(rows.count(), 1 + 30 + 2 + 3);
    expectNumberedInOrder();
    EXPECT_EQ(rows.cell(1, 3), emu->baseUrl() + "/share/link?shareid=5001&uk=1001");
    EXPECT_EQ(rows.cell(33, 3), emu->baseUrl() + "/share/link?shareid=9001&uk=1003");
    EXPECT_EQ(cookieOf("/s/1abc"), "BDUSS=secret; PANWEB=1");
    for (const auto& r : emu->log()) EXPECT_EQ(r.target.find("elsewhere"), std::string::npos);
    EXPECT_EQ(reading, (std::vector<bool>{true, false}));
    // Every result link of the drive counts as a user read, a link that names none too.
    EXPECT_EQ(users, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    // After each page, its last row (or the first, for a page without rows) comes into view.
    EXPECT_EQ(shown, (std::vector<int>{20, 30, 32, 0, 35, 0, 0, 0, 0, 0}));
}

TEST_F(ShareSearchTest, KeywordIsEncodedAndSentTwice) {
    search("a&b#c d");
    ASSERT_FALSE(emu->log().empty());
    EXPECT_EQ(emu->log()[0].target, "/s.php?wp=15&ty=gn&op=baipan&q=a%26b%23c%20d&q=a%26b%23c%20d");
    emu->clearLog();
    search(TXT("电影"), 0);
    // The keyword's own bytes, as typed (GB18030).
    EXPECT_EQ(emu->log()[0].target, "/s.php?wp=15&ty=gn&op=baipan&q=%B5%E7%D3%B0&q=%B5%E7%D3%B0");
    EXPECT_TRUE(pageUsers().empty());  // 0 pages per user: nothing read
}

TEST_F(ShareSearchTest, NoResultsSaysSo) {
    EXPECT_EQ(search("nothing here"), SearchOutcome::NoResults);
    EXPECT_TRUE(reading.empty());  // the button is never disabled
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(ShareSearchTest, AFailedSearchRequestSaysWhyInsteadOfNoResults) {
    const net::Network quick({.limits = {2000, 1, 3000}});
    std::optional<net::ScopedNetwork> onQuick(std::in_place, quick);
    struct Case {
        const char* fault;
        Text reason;  // empty: any words of the network's, as long as there are some
    };
    const Case cases[] = {{"500", "HTTP 500"}, {"drop", ""}, {"stall", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        emu->setFault("/s.php", c.fault);
        reading.clear();
        EXPECT_EQ(search(TXT("电影")), SearchOutcome::Failed);
        if (c.reason.empty()) {
            EXPECT_FALSE(reason.empty());
        } else {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_TRUE(reading.empty());
        EXPECT_EQ(rows.count(), 0);
    }
    onQuick.reset();
    emu->setFault("/s.php", "");
    EXPECT_EQ(search("nothing here"), SearchOutcome::NoResults);
    EXPECT_EQ(reason, "");
}

// The pause before each page ends at once on a stop, and no page is read after it.
TEST_F(ShareSearchTest, AStopEndsThePauseBeforeAPage) {
    std::promise<void> readingBegun;
    const auto onReading = [&readingBegun](bool on) {
        if (on) readingBegun.set_value();
    };
    const SearchEvents events{.reading = onReading, .shown = {}, .usersRead = {}};
    std::stop_source stop;
    std::promise<SearchOutcome> outcome;
    auto ended = outcome.get_future();
    std::thread searcher([&] {
        outcome.set_value(searchShares(settings, rows,
                                       {.keyword = TXT("电影"), .pages = 2, .intervalMs = 600000}, events,
                                       stop.get_token())
                              .outcome);
    });
    readingBegun.get_future().wait();
    stop.request_stop();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    searcher.join();
    EXPECT_EQ(ended.get(), SearchOutcome::Done);
    EXPECT_TRUE(pageUsers().empty());
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(ShareSearchTest, DriveCookiesStayOffOtherHosts) {
    settings.searchCookies = "BDUSS=secret";
    // The same server under another host name: not the drive's host.
    const std::string other = "http://localhost:" + std::to_string(emu->port()) + "/s/1abc?baidu";
    EXPECT_EQ(userOfLink(settings, other), "1003");
    EXPECT_EQ(cookieOf("/s/1abc"), "");
    EXPECT_EQ(userOfLink(settings, emu->baseUrl() + "/s/1abc"), "1003");
    EXPECT_EQ(userOfLink(settings, "ftp://x/s/1abc"), "");
}

}  // namespace
}  // namespace tarv::harvest
