#include "harvest/share_search.h"

#include "harvest_fixture.h"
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
        ui.setText(Window::Main, "编辑框_获取页", "2");
    }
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
    ui.setText(Window::Main, "编辑框_关键词", TXT("电影"));
    ui.shareList().append({Text{}, "earlier", Text{}, Text{}, Text{}});
    searchShares(services);

    EXPECT_EQ(pageUsers(),
              (std::vector<std::string>{"1001", "1001", "1002", "1002", "1003", "1003", "", "", "", ""}));
    // 20 + 10 of 1001, 2 of 1002, 3 of 1003, after the row that was there.
    ASSERT_EQ(ui.shareList().count(), 1 + 30 + 2 + 3);
    expectNumberedInOrder();
    EXPECT_EQ(ui.shareList().cell(1, 3), emu->baseUrl() + "/share/link?shareid=5001&uk=1001");
    EXPECT_EQ(ui.shareList().cell(33, 3), emu->baseUrl() + "/share/link?shareid=9001&uk=1003");
    EXPECT_EQ(cookieOf("/s/1abc"), "BDUSS=secret; PANWEB=1");
    for (const auto& r : emu->log()) EXPECT_EQ(r.target.find("elsewhere"), std::string::npos);
    EXPECT_TRUE(ui.isEnabled(Window::Main, "按钮5"));
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(ShareSearchTest, KeywordIsEncodedAndSentTwice) {
    ui.setText(Window::Main, "编辑框_关键词", "a&b#c d");
    searchShares(services);
    ASSERT_FALSE(emu->log().empty());
    EXPECT_EQ(emu->log()[0].target, "/s.php?wp=15&ty=gn&op=baipan&q=a%26b%23c%20d&q=a%26b%23c%20d");
    ui.setText(Window::Main, "编辑框_关键词", TXT("电影"));
    emu->clearLog();
    ui.setText(Window::Main, "编辑框_获取页", "0");
    searchShares(services);
    // The keyword's own bytes, as typed (GB18030).
    EXPECT_EQ(emu->log()[0].target, "/s.php?wp=15&ty=gn&op=baipan&q=%B5%E7%D3%B0&q=%B5%E7%D3%B0");
    EXPECT_TRUE(pageUsers().empty());  // 0 pages per user: nothing read
}

TEST_F(ShareSearchTest, NoResultsSaysSo) {
    ui.setText(Window::Main, "编辑框_关键词", "nothing here");
    searchShares(services);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, TXT("没有搜索结果"));
    EXPECT_EQ(ui.messages()[0].caption, "");
    EXPECT_TRUE(ui.isEnabled(Window::Main, "按钮5"));
    EXPECT_EQ(ui.shareList().count(), 0);
}

TEST_F(ShareSearchTest, DriveCookiesStayOffOtherHosts) {
    settings.searchCookies = "BDUSS=secret";
    // The same server under another host name: not the drive's host.
    const std::string other = "http://localhost:" + std::to_string(emu->port()) + "/s/1abc?baidu";
    EXPECT_EQ(userOfLink(services, other), "1003");
    EXPECT_EQ(cookieOf("/s/1abc"), "");
    EXPECT_EQ(userOfLink(services, emu->baseUrl() + "/s/1abc"), "1003");
    EXPECT_EQ(userOfLink(services, "ftp://x/s/1abc"), "");
}

}  // namespace
}  // namespace tarv::harvest
