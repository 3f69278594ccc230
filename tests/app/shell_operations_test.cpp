// The shell's own operations over the Ui seam, without a screen.
#include <gtest/gtest.h>

#include <tuple>

#include "app/actions.h"
#include "app/context.h"
#include "app/donation.h"
#include "app/shell_operations.h"
#include "net/cookie_store.h"
#include "platform/settings.h"
#include "session/account.h"
#include "support/fake_ui.h"
#include "text/encoding.h"

using namespace tarv;
using platform::Window;

namespace {

// Calls the shell's operations on a fake Ui and reads back what the fake recorded: opened
// addresses, modal windows and message boxes. Google Test builds a new fixture for each test, so
// the rows, the settings and the fake's records start afresh there. Within one test the records
// add up, which is why the loops that count messages build their own FakeUi and Context in each
// round. The cookie store answers with empty text and drops what is set, so no result here can
// come from a cookie.
struct NoCookies final : net::CookieStore {
    Text scriptCookies(const Text&) override { return {}; }
    Text allCookies(const Text&) override { return {}; }
    void setCookie(const Text&, const Text&, const Text&) override {}
};

class ShellOperations : public ::testing::Test {
  protected:
    // Row i gets a link ending in i, so a test can tell from the opened address which row was
    // used. The count starts at 0 on each call, so a second call would repeat the links.
    void addRows(int n) {
        for (int i = 0; i < n; ++i)
            context.rows.append({"", "t", "", "https://pan.example/s/" + std::to_string(i), ""});
    }
    std::vector<bool> checks() {
        std::vector<bool> c;
        for (int i = 0; i < context.rows.count(); ++i) c.push_back(context.rows.checked(i));
        return c;
    }

    tarv::testing::FakeUi ui;
    NoCookies cookies;
    platform::Settings settings;
    // Declared after the three objects it is built from, because members are initialised in the
    // order of their declaration. Tests change settings after this point and expect the operations
    // to see it.
    app::Context context{ui, cookies, settings};
};

TEST_F(ShellOperations, CheckAllRowsFollowsTheBoxOnEmptyAndFullLists) {
    ui.setChecked(Window::Main, "选择框2", true);
    app::checkAllRows(context);  // nothing to check: nothing happens
    EXPECT_EQ(context.rows.count(), 0);

    addRows(3);
    // One row is ticked beforehand to tell copying the box from flipping the rows: flipping would
    // give true, false, true. The second half does the same with false, true, true, where flipping
    // would give true, false, false.
    context.rows.setChecked(1, true);
    app::checkAllRows(context);
    EXPECT_EQ(checks(), (std::vector<bool>{true, true, true}));

    context.rows.setChecked(0, false);  // a single row unticked leaves the box as it was
    ui.setChecked(Window::Main, "选择框2", false);
    app::checkAllRows(context);
    EXPECT_EQ(checks(), (std::vector<bool>{false, false, false}));
}

TEST_F(ShellOperations, OpenRowLinkOpensTheCurrentRowsLinkOnly) {
    addRows(2);
    context.rows.setCell(1, 3, "");
    struct Case {
        int current;
        std::vector<Text> opened;
    };
    // The order of the cases matters. One fake serves them all and keeps its opened addresses, so
    // opened is the whole record so far: two cases add nothing, row 0 adds its link, and row 7
    // must leave that single entry as it is.
    const Case cases[] = {
        {-1, {}},                          // no current row
        {1, {}},                           // a row without a link
        {0, {"https://pan.example/s/0"}},  // the link of the current row
        {7, {"https://pan.example/s/0"}},  // a row that does not exist
    };
    for (const Case& c : cases) {
        ui.selectRow(c.current);
        app::openRowLink(context);
        EXPECT_EQ(ui.openedUrls(), c.opened) << "current row " << c.current;
    }
}

TEST_F(ShellOperations, OpenRowLinkOpensTheLinkOfAShareMessage) {
    addRows(1);
    // The cell holds a whole share message, not a bare address. The link must be cut out of it: it
    // starts after the label, keeps its ?pwd= part and ends before the next space.
    context.rows.setCell(0, 3, TXT("链接: https://pan.baidu.com/s/1abc?pwd=ab12 提取码: ab12 复制这段内容"));
    ui.selectRow(0);
    app::openRowLink(context);
    EXPECT_EQ(ui.openedUrls(), std::vector<Text>{"https://pan.baidu.com/s/1abc?pwd=ab12"});
}

TEST_F(ShellOperations, ClearRowsEmptiesTheListAndNumbersStartAgain) {
    addRows(4);
    app::clearRows(context);
    EXPECT_EQ(context.rows.count(), 0);
    // append returns the index of the new row, and the list fills the empty column 0 with the
    // row's number. A number that went on counting after the four cleared rows would be 5, not 1.
    EXPECT_EQ(context.rows.append({"", "a", "", "", ""}), 0);
    EXPECT_EQ(context.rows.cell(0, 0), "1");
}

TEST_F(ShellOperations, MainWindowCreationSetsTheDefaultHeaders) {
    // The base is given without a final slash and the Referer is expected with one. Each header
    // line ends in \r\n, the last one too.
    settings.driveBase = "http://127.0.0.1:8123";
    app::onMainCreated(context);
    EXPECT_EQ(context.account.defaultHeaders(),
              "Referer: http://127.0.0.1:8123/\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/47.0.2526.80 Safari/537.36 Core/1.47.640.400 QQBrowser/9.4.8309.400\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n");
}

TEST_F(ShellOperations, MainWindowDestroyedEndsTheProcessWithZero) {
    // The fake reports the end of the process as a ProcessExit exception that carries the exit
    // code, so the test runner itself lives on. FAIL is reached only when the call returns.
    try {
        app::onMainDestroyed(context);
        FAIL() << "the process would go on";
    } catch (const tarv::testing::ProcessExit& e) {
        EXPECT_EQ(e.code, 0);
    }
}

TEST_F(ShellOperations, LoginButtonOpensTheLoginWindow) {
    app::openLoginWindow(context);
    EXPECT_EQ(ui.modals(), std::vector<Window>{Window::Login});
}

TEST_F(ShellOperations, AboutNamesTheVersionTheProtocolAndTheSettingsFile) {
    platform::Settings current;
    current.driveProtocol = "current";
    // The fixture's settings are left untouched, so the first case also pins the default protocol,
    // classic. The second pairs another protocol with an empty path, which must be shown as （没有）
    // and not as a blank.
    for (const auto& [protocol, path, shown] :
         {std::tuple{&settings, std::string("/home/u/.config/tarvororav/settings.ini"),
                     std::string("网盘协议：classic\n设置文件：/home/u/.config/tarvororav/settings.ini")},
          std::tuple{&current, std::string(), std::string("网盘协议：current\n设置文件：（没有）")}}) {
        tarv::testing::FakeUi fresh;
        app::Context s{fresh, cookies, *protocol};
        app::showAbout(s, path);
        const auto messages = fresh.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(toUtf8(messages[0].text), std::string("Tarvororav 版本 ") + TARV_VERSION + "\n" + shown);
        EXPECT_EQ(toUtf8(messages[0].caption), "关于");
    }
}

TEST_F(ShellOperations, DonationPromptOpensTheWindowOnYesOnly) {
    for (const int answer : {platform::mb::IdNo, platform::mb::IdYes}) {
        tarv::testing::FakeUi fresh;
        app::Context s{fresh, cookies, settings};
        // Stands in for the user's click on the message box. The answer is captured by value and
        // returned whatever the message says, so the text is checked separately below.
        fresh.answerMessage = [answer](const tarv::testing::FakeUi::Message&) { return answer; };
        app::askDonation(s);
        const auto messages = fresh.messages();
        ASSERT_EQ(messages.size(), 1u);
        const auto& m = messages[0];
        EXPECT_EQ(toUtf8(m.text),
                  "如果您觉得软件对您很有帮助，可以扫描微信或支付宝二维码进行打赏！金额随意！O(∩_∩)"
                  "O感觉您的支持！");
        EXPECT_EQ(toUtf8(m.caption), "我要打赏");
        // Compared as a whole, so an added icon or default button flag would fail here too.
        EXPECT_EQ(m.flags, platform::mb::YesNo);
        const std::vector<Window> opened =
            answer == platform::mb::IdYes ? std::vector<Window>{Window::Donation} : std::vector<Window>{};
        EXPECT_EQ(fresh.modals(), opened);
    }
}

TEST_F(ShellOperations, AuthorLinksOpenTheirSettingOrNothing) {
    // With the three settings still empty, the calls must open nothing, not even an address with
    // an empty uk.
    app::openForumPage(context);
    app::openProductSite(context);
    app::openAuthorDrive(context);
    EXPECT_TRUE(ui.openedUrls().empty());

    settings.forumUrl = "https://forum.example/u/1";
    settings.productUrl = "https://product.example/";
    settings.authorUk = "3188231";
    app::openForumPage(context);
    app::openProductSite(context);
    app::openAuthorDrive(context);
    // driveBase is not set in this test, so the author's page is expected on the default drive
    // address. The next test sets it and expects the same page under that base.
    EXPECT_EQ(ui.openedUrls(), (std::vector<Text>{"https://forum.example/u/1", "https://product.example/",
                                                  "https://pan.baidu.com/share/home?uk=3188231"}));
    EXPECT_TRUE(ui.startedPrograms().empty());
}

// Every button and menu entry that opens a page: when no browser takes it, a message box
// gives the address to open by hand; when one does, nothing is said.
TEST_F(ShellOperations, APageThatNoBrowserOpensIsShownToOpenByHand) {
    settings.driveBase = "http://127.0.0.1:9";
    settings.forumUrl = "https://forum.example/u/1";
    settings.productUrl = "https://product.example/";
    settings.authorUk = "3188231";
    struct Case {
        const char* name;
        void (*open)(app::Context&);
        Text address;
    };
    // The addresses show what each operation builds. The ID typed into the main window becomes the
    // uk, and the folder rorav_1222 gets a leading slash and is escaped, which gives
    // %2Frorav_1222.
    const Case cases[] = {
        {"按钮3 打开百度云主页", app::openUserShareHome, "http://127.0.0.1:9/share/home?uk=123456"},
        {"按钮2", app::openOwnDrive, "http://127.0.0.1:9/disk/home#list/path=%2Frorav_1222"},
        {"按钮7", app::openForumPage, "https://forum.example/u/1"},
        {"意见反馈", app::openProductSite, "https://product.example/"},
        {"作者网盘", app::openAuthorDrive, "http://127.0.0.1:9/share/home?uk=3188231"},
        {"list double-click", app::openRowLink, "https://pan.example/s/0"},
    };
    for (const bool opens : {true, false}) {
        for (const Case& c : cases) {
            tarv::testing::FakeUi fresh;
            app::Context s{fresh, cookies, settings};
            fresh.openSucceeds = opens;
            fresh.setText(Window::Main, "编辑框_百度云ID", "123456");
            fresh.setText(Window::Main, "编辑框_转存路径", "rorav_1222");
            s.rows.append({"", "t", "", "https://pan.example/s/0", ""});
            fresh.selectRow(0);
            c.open(s);
            // Checked in both rounds: the fake records the address even when it reports that the
            // page did not open, so a failure must not lead to a second try.
            EXPECT_EQ(fresh.openedUrls(), std::vector<Text>{c.address}) << c.name;
            const auto messages = fresh.messages();
            if (opens) {
                EXPECT_TRUE(messages.empty()) << c.name;
                continue;
            }
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(toUtf8(messages[0].text), "无法打开浏览器，请手动打开：" + toUtf8(c.address)) << c.name;
            EXPECT_EQ(messages[0].flags, platform::mb::IconWarning) << c.name;
        }
    }
}

}  // namespace
