// The window's clicks as the adapter hands them to the jobs, and what the adapter shows of
// the jobs' state: button captions, the window caption, messages, the boxes it corrects.
// Against the emulated drive, over FakeUi (whose posted work runs at once).
#include "app/actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/context.h"
#include "app/list_edits.h"
#include "emulator.h"
#include "harvest/share_users.h"
#include "net/cookie_store.h"
#include "net/request_failure.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "support/emulator_sign_in.h"
#include "support/fake_ui.h"
#include "text/encoding.h"
#include "update/update_flow.h"

namespace tarv::app {
namespace {

using platform::Window;
using tarv::testing::FakeUi;

class BrowserCookies final : public net::CookieStore {
  public:
    Text scriptCookies(const Text&) override { return {}; }
    Text allCookies(const Text&) override { return held; }
    void setCookie(const Text&, const Text&, const Text&) override {}
    Text held;
};

// The delay of the post whose work is running on this thread; -1 outside one.
thread_local int postedDelayMs = -1;

// FakeUi that tells the work it runs which delay it was posted with.
class PostDelayUi final : public FakeUi {
  public:
    void post(std::function<void()> work, int delayMs) override {
        const int outer = postedDelayMs;
        postedDelayMs = delayMs;
        FakeUi::post(std::move(work), delayMs);
        postedDelayMs = outer;
    }
};

class ActionsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { net::initCurlLibrary(); }

    // tls: the emulator speaks HTTPS with a certificate of its own CA, the settings' CA file.
    void start(int latencyMs = 0, bool tls = false) {
        nlohmann::json scenario = emulator::demoScenario();
        scenario["users"].push_back(harvest::userWithShares("1001", 45));
        emulator::Options options;
        options.latencyMs = latencyMs;
        options.threads = 8;
        options.tls = tls;
        emu = emulator::DriveEmulator::start(scenario, options);
        settings.driveBase = emu->baseUrl();
        settings.searchBase = emu->baseUrl();
        settings.caFile = emu->caFile();
        context = std::make_unique<Context>(ui, cookies, settings);
        for (const auto& [box, value] : {std::pair{"编辑框_线程", "10"},
                                         {"编辑框_间隔", "0"},
                                         {"编辑框_获取开始", "0"},
                                         {"编辑框_转存开始", "0"},
                                         {"编辑框_获取页", "1"}})
            ui.setText(Window::Main, box, value);
        ui.setText(Window::Main, "开始获取", TXT("开始获取"));
        ui.setText(Window::Main, "开始转存", TXT("开始转存"));
    }
    void TearDown() override {
        if (!context) return;
        context->fetch.waitUntilIdle();
        context->transfer.waitUntilIdle();
        context->tasks.waitAll();
    }

    void fetch(const char* uk) {
        ui.setText(Window::Main, "编辑框_百度云ID", uk);
        startOrStopFetch(*context);
        context->fetch.waitUntilIdle();
    }
    // Every value written to a control, in order.
    std::vector<Text> written(std::string_view control) {
        std::vector<Text> values;
        for (const auto& [key, value] : ui.textLog())
            if (key == FakeUi::key(Window::Main, control)) values.push_back(value);
        return values;
    }
    std::vector<Text> messageTexts() {
        std::vector<Text> texts;
        for (const auto& m : ui.messages()) texts.push_back(m.text);
        return texts;
    }

    std::unique_ptr<emulator::DriveEmulator> emu;
    PostDelayUi ui;
    BrowserCookies cookies;
    platform::Settings settings;
    std::unique_ptr<Context> context;
};

TEST_F(ActionsTest, AFetchShowsEachPageThenItsEndOnTheButton) {
    start(30);
    ui.setText(Window::Main, "编辑框_线程", "1");
    fetch("1001");
    EXPECT_EQ(written(platform::kCaption),
              (std::vector<Text>{TXT("正在检查用户 1001 的分享…"), TXT("总数量：45 总页数：3 正在获取页：1"),
                                 TXT("总数量：45 总页数：3 正在获取页：2"),
                                 TXT("总数量：45 总页数：3 正在获取页：3")}));
    EXPECT_EQ(written("开始获取"), (std::vector<Text>{TXT("开始获取"), TXT("停止获取"), TXT("开始获取")}));
    EXPECT_EQ(ui.visibleRow(), 44);
    EXPECT_EQ(context->rows.count(), 45);
}

// The caption is drawn at most every 20 ms, but the button's end is not held back by it: pages
// without latency end within 20 ms of the last draw, and the end is still posted at once.
TEST_F(ActionsTest, TheEndOfARunIsDrawnAtOnce) {
    start(0);
    std::mutex mutex;
    std::vector<int> endDelays;
    ui.onSetText = [&](const std::string& key, const Text& value) {
        if (key != FakeUi::key(Window::Main, "开始获取") || value != TXT("开始获取")) return;
        std::lock_guard lock(mutex);
        endDelays.push_back(postedDelayMs);
    };
    fetch("1001");
    EXPECT_EQ(endDelays, std::vector<int>{0});
    EXPECT_EQ(context->rows.count(), 45);
}

TEST_F(ActionsTest, AStopShowsStoppingUntilTheLastWorkerHasReturned) {
    start(50);
    ui.setText(Window::Main, "编辑框_线程", "1");
    ui.setText(Window::Main, "编辑框_间隔", "1");
    ui.setText(Window::Main, "编辑框_百度云ID", "1001");
    startOrStopFetch(*context);
    while (context->fetch.progress().nextIndex < 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    startOrStopFetch(*context);
    context->fetch.waitUntilIdle();
    EXPECT_EQ(written("开始获取"),
              (std::vector<Text>{TXT("开始获取"), TXT("停止获取"), TXT("正在停止"), TXT("开始获取")}));
    // The stop cut the page's pause short: it was not read.
    EXPECT_EQ(context->rows.count(), 0);
    EXPECT_EQ(context->fetch.progress().lostPages, 1);
}

TEST_F(ActionsTest, NoWorkersBecomesOneInTheBoxOnceARunStarts) {
    start();
    ui.setText(Window::Main, "编辑框_线程", "0");
    fetch("424242");  // no shares: nothing starts, the box stays
    EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "0");
    fetch("1001");
    EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "1");
    EXPECT_EQ(context->rows.count(), 45);

    ASSERT_TRUE(tarv::testing::signInThroughForm(emu->baseUrl(), context->account));
    ui.setText(Window::Main, "编辑框_线程", "-2");
    startTransferRun(*context);
    EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "1");
}

TEST_F(ActionsTest, AFetchWhileATransferRunsIsRefusedWithAWarning) {
    start(200);
    fetch("1001");
    ASSERT_TRUE(tarv::testing::signInThroughForm(emu->baseUrl(), context->account));
    startTransferRun(*context);
    ASSERT_NE(context->transfer.state(), jobs::JobState::Idle);
    fetch("1001");
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, TXT("转存正在进行，请先停止转存再获取分享。"));
    EXPECT_EQ(ui.messages()[0].flags, platform::mb::IconWarning);
    EXPECT_EQ(context->rows.count(), 45);
    startTransferRun(*context);  // stop it
}

// Undo and Delete wait for a transfer run: it writes its statuses into the rows they would
// take away. Once it is over both work, and the undo gives back the list before the fetch.
TEST_F(ActionsTest, UndoAndDeleteAreRefusedWhileATransferRuns) {
    start(200);
    context->rows.append({"", "before", "", "", ""});
    fetch("1001");
    ASSERT_TRUE(tarv::testing::signInThroughForm(emu->baseUrl(), context->account));
    startTransferRun(*context);
    ASSERT_NE(context->transfer.state(), jobs::JobState::Idle);
    undoRows(*context);
    deleteRows(*context, {context->rows.idAt(0)});
    EXPECT_EQ(messageTexts(), (std::vector<Text>{TXT("正在获取或转存，停止后才能撤销。"),
                                                 TXT("正在获取或转存，停止后才能删除。")}));
    EXPECT_EQ(ui.messages()[0].flags, platform::mb::IconWarning);
    EXPECT_EQ(context->rows.count(), 45);
    startTransferRun(*context);  // stop it
    context->transfer.waitUntilIdle();
    deleteRows(*context, {context->rows.idAt(0)});
    EXPECT_EQ(context->rows.count(), 44);
    undoRows(*context);
    undoRows(*context);
    EXPECT_EQ(context->rows.count(), 1);
    EXPECT_EQ(context->rows.cell(0, 1), "before");
    undoRows(*context);
    EXPECT_EQ(messageTexts().back(), TXT("没有可以撤销的操作。"));
}

TEST_F(ActionsTest, AProbeThatFindsNothingSaysSo) {
    start();
    fetch("424242");  // not a user: the page holds neither records nor a count
    emu->setFault("/wap/share/home", "drop");
    fetch("1001");
    EXPECT_EQ(messageTexts(), (std::vector<Text>{TXT("该用户的分享页中没有分享。"),
                                                 TXT("无法读取该用户的分享页，没有获取到分享。")}));
    EXPECT_EQ(ui.messages()[0].flags, platform::mb::IconInformation);
}

TEST_F(ActionsTest, TransfersNeedTheSignInFirst) {
    start();
    context->rows.append({"", "a", "", emu->baseUrl() + "/share/link?shareid=1&uk=1", ""});
    context->rows.setChecked(0, true);
    startTransferRun(*context);
    startTickedTransfer(*context);
    EXPECT_EQ(messageTexts(), (std::vector<Text>{TXT("请先登录百度云"), TXT("请先登录百度云")}));
    EXPECT_EQ(ui.messages()[0].flags, platform::mb::Ok);
    EXPECT_TRUE(ui.messages()[0].caption.empty());
    EXPECT_TRUE(written("开始转存").size() == 1);  // only the fixture's
    context->tasks.waitAll();
    EXPECT_TRUE(emu->log().empty());
}

TEST_F(ActionsTest, ARunCountsItsRowsInTheCaption) {
    start();
    fetch("1000000001");
    const int rows = context->rows.count();
    ASSERT_GT(rows, 0);
    ASSERT_TRUE(tarv::testing::signInThroughForm(emu->baseUrl(), context->account));
    ui.setText(Window::Main, "编辑框_转存路径", "");
    startTransferRun(*context);
    context->transfer.waitUntilIdle();
    const auto p = context->transfer.progress();
    EXPECT_EQ(ui.text(Window::Main, platform::kCaption), TXT("总转存数：") + std::to_string(rows) +
                                                             TXT(" 已转存到：") + std::to_string(rows) +
                                                             TXT(" 成功：") + std::to_string(p.successCount) +
                                                             TXT(" 失败：") + std::to_string(p.failureCount));
    EXPECT_EQ(p.successCount + p.failureCount, rows);
    EXPECT_EQ(written("开始转存"), (std::vector<Text>{TXT("开始转存"), TXT("停止转存"), TXT("开始转存")}));

    filterFinishedRows(*context);
    context->tasks.waitAll();
    EXPECT_EQ(context->rows.count(), p.failureCount);
    EXPECT_EQ(messageTexts().back(), TXT("如果只有个别错误，请试试1线程转存"));
}

TEST_F(ActionsTest, TheSignInTellsItsOutcomeAndClosesTheLoginWindow) {
    start();
    confirmLogin(*context);  // the browser holds no sign-in cookie yet
    context->tasks.waitAll();
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, TXT("登陆失败，请重新登陆！"));
    EXPECT_EQ(ui.messages()[0].flags, 0x1040);
    EXPECT_TRUE(ui.closedWindows().empty());
    EXPECT_TRUE(written(platform::kCaption).empty());

    const nlohmann::json account = emu->state()["accounts"]["demo"];
    cookies.held = "BDUSS=" + account["BDUSS"].get<std::string>();
    confirmLogin(*context);
    context->tasks.waitAll();
    ASSERT_EQ(ui.messages().size(), 2u);
    EXPECT_EQ(ui.messages()[1].flags, 0x1040);
    EXPECT_EQ(written(platform::kCaption), std::vector<Text>{TXT("duzozi - 账号已登录")});
    const Text folder = ui.text(Window::Main, "编辑框_转存路径");
    EXPECT_TRUE(folder.starts_with("rorav_"));
    EXPECT_NE(findText(ui.messages()[1].text, folder), -1);
    EXPECT_EQ(ui.closedWindows(), std::vector<Window>{Window::Login});
    EXPECT_TRUE(context->account.signedIn());
}

TEST_F(ActionsTest, ASearchWithoutResultsSaysSoAndLeavesTheButtonAlone) {
    start();
    ui.setText(Window::Main, "编辑框_关键词", "nothing here");
    searchShares(*context);
    context->tasks.waitAll();
    EXPECT_EQ(messageTexts(), std::vector<Text>{TXT("没有搜索结果")});
    EXPECT_TRUE(ui.isEnabled(Window::Main, "按钮5"));

    ui.setText(Window::Main, "编辑框_关键词", TXT("电影"));
    searchShares(*context);
    context->tasks.waitAll();
    EXPECT_GT(context->rows.count(), 0);
    EXPECT_TRUE(ui.isEnabled(Window::Main, "按钮5"));
    EXPECT_EQ(ui.messages().size(), 1u);
}

TEST_F(ActionsTest, ASearchWhoseSiteFailedSaysWhy) {
    start();
    ui.setText(Window::Main, "编辑框_关键词", TXT("电影"));
    emu->setFault("/s.php", "500");
    searchShares(*context);
    context->tasks.waitAll();
    emu->setFault("/s.php", "drop");
    searchShares(*context);
    context->tasks.waitAll();
    const std::vector<Text> told = messageTexts();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], TXT("搜索失败：HTTP 500"));
    EXPECT_TRUE(told[1].starts_with(TXT("搜索失败："))) << toUtf8(told[1]);
    EXPECT_GT(told[1].size(), TXT("搜索失败：").size());
    EXPECT_EQ(context->rows.count(), 0);
    EXPECT_TRUE(ui.isEnabled(Window::Main, "按钮5"));
}

// Every request the running program makes goes through its context's network: the drive, the
// search site and the update site speak TLS with a certificate only the settings' CA file
// trusts, so a request on any other network fails, and a search, a fetch, a sign-in or an
// update check made on one would say so.
TEST_F(ActionsTest, TheSearchTheFetchTheSignInAndTheUpdateCheckTakeTheContextsNetwork) {
    settings.updateBase = "";
    start(0, true);
    ASSERT_FALSE(settings.caFile.empty());
    net::RequestResult untrusted;
    net::RequestOptions elsewhere;
    elsewhere.result = &untrusted;
    net::webRequest(emu->baseUrl() + "/disk/home", elsewhere);
    EXPECT_EQ(untrusted.failure, net::Failure::CertificateUntrusted) << untrusted.error;

    ui.setText(Window::Main, "编辑框_关键词", TXT("电影"));
    searchShares(*context);
    context->tasks.waitAll();
    EXPECT_TRUE(ui.messages().empty()) << toUtf8(ui.messages().front().text);
    EXPECT_GT(context->rows.count(), 0);

    fetch("1001");
    EXPECT_EQ(context->rows.count(), 45);
    EXPECT_EQ(context->fetch.progress().lostPages, 0);
    EXPECT_EQ(context->fetch.progress().probeFailure, "");

    cookies.held = "BDUSS=" + emu->state()["accounts"]["demo"]["BDUSS"].get<std::string>();
    confirmLogin(*context);
    context->tasks.waitAll();
    EXPECT_TRUE(context->account.signedIn());
    EXPECT_EQ(ui.closedWindows(), std::vector<Window>{Window::Login});

    settings.updateBase = emu->baseUrl();
    Text failure;
    EXPECT_NE(context->update.check(&failure), update::UpdateFlow::Checked::Failed) << toUtf8(failure);
    EXPECT_EQ(failure, "");
}

TEST_F(ActionsTest, TheDrivePagesOpenWithTheBoxesValues) {
    start();
    settings.driveBase = "http://127.0.0.1:9";
    openUserShareHome(*context);
    EXPECT_TRUE(ui.openedUrls().empty()) << "no uk, no page";
    ui.setText(Window::Main, "编辑框_百度云ID", "123456");
    ui.setText(Window::Main, "编辑框_转存路径", "rorav_1222");
    openUserShareHome(*context);
    openOwnDrive(*context);
    EXPECT_EQ(ui.openedUrls(), (std::vector<Text>{"http://127.0.0.1:9/share/home?uk=123456",
                                                  "http://127.0.0.1:9/disk/home#list/path=%2Frorav_1222"}));
}

}  // namespace
}  // namespace tarv::app
