// Runs over the list against the emulated drive: counts, stop, and statuses that stay on
// their own shares while the list is sorted or filtered under the run.
#include "transfer/transfer_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "text/encoding.h"
#include "transfer_fixture.h"

namespace tarv::transfer::testing {
namespace {

using platform::Window;

// What a row's share must show once transferred; a share done twice is "already there".
enum class Kind { Good, Missing, WrongPassword };

class TransferRunnerTest : public DriveTest {
  protected:
    // rows shares: good open ones, open links to shares that do not exist, protected ones
    // with a wrong password, in turn.
    void startRows(int rows, int latencyMs) {
        nlohmann::json shares = nlohmann::json::array();
        for (int i = 0; i < rows; ++i) {
            const std::string id = std::to_string(100 + i);
            if (kindOf(i) == Kind::Good)
                shares.push_back({{"shareid", id}, {"path", "/run/file" + id + ".txt"}});
            if (kindOf(i) == Kind::WrongPassword) shares.push_back({{"shareid", id}, {"password", "good"}});
        }
        startDrive(shares, latencyMs);
        ui.setText(Window::Main, "开始转存", TXT("开始转存"));
        ui.setText(Window::Main, "编辑框_转存开始", "0");
        ui.setText(Window::Main, "编辑框_线程", "10");
        for (int i = 0; i < rows; ++i) {
            const std::string id = std::to_string(100 + i);
            const Text link =
                kindOf(i) == Kind::WrongPassword ? protectedCell(id, "bad!") : Text(openLink(id));
            kinds[link] = kindOf(i);
            ui.shareList().append({"", "share" + id, "", link, ""});
        }
    }
    static Kind kindOf(int i) {
        return i % 3 == 0 ? Kind::Good : i % 3 == 1 ? Kind::Missing : Kind::WrongPassword;
    }

    void TearDown() override {
        waitForIdle();
        // The workers' threads are detached: none may still be about when the fixture goes.
        waitFor([] { return transferRunState().activeWorkers == 0; });
    }

    bool statusFits(const Text& link, const Text& status) const {
        switch (kinds.at(link)) {
            case Kind::Good:
                return status == TXT("√转存成功") || status == TXT("×文件已存在");
            case Kind::Missing:
                return status == TXT("×转存错误");
            case Kind::WrongPassword:
                return status == TXT("×密码有问题");
        }
        return false;
    }
    // Every row that shows a status shows its own share's.
    void expectStatusesOnTheirOwnRows() {
        for (const auto& row : ui.shareList().snapshot()) {
            if (row.cells[4].empty()) continue;
            EXPECT_TRUE(statusFits(row.cells[3], row.cells[4]))
                << toUtf8(row.cells[3]) << " shows " << toUtf8(row.cells[4]);
        }
    }
    int statusCount() {
        int n = 0;
        for (const auto& row : ui.shareList().snapshot()) n += !row.cells[4].empty();
        return n;
    }
    int requestsTo(const std::string& path) const {
        int n = 0;
        for (const auto& r : drive->log()) n += r.target.rfind(path, 0) == 0;
        return n;
    }
    bool captionWritten() {
        for (const auto& [key, value] : ui.textLog())
            if (key == tarv::testing::FakeUi::key(Window::Main, platform::kCaption)) return true;
        return false;
    }

    std::map<Text, Kind> kinds;
};

TEST_F(TransferRunnerTest, TwentyFiveRowsWithTenWorkers) {
    startRows(25, 5);
    startTransferRun(services);
    EXPECT_EQ(ui.text(Window::Main, "开始转存"), TXT("停止转存"));
    ASSERT_TRUE(waitForIdle());

    int good = 0;
    for (const auto& row : ui.shareList().snapshot()) {
        EXPECT_TRUE(statusFits(row.cells[3], row.cells[4])) << toUtf8(row.cells[3]) << toUtf8(row.cells[4]);
        good += row.cells[4] == TXT("√转存成功");
    }
    EXPECT_EQ(good, 9);
    // Each row once: one share page and one transfer per open row, two share pages per
    // protected one (which stops at the verify).
    EXPECT_EQ(requestsTo("/share/transfer"), 17);
    EXPECT_EQ(requestsTo("/share/link"), 17);
    const TransferRunState state = transferRunState();
    EXPECT_EQ(state.nextIndex, 25);
    EXPECT_EQ(state.finishedWorkers, 0);
    EXPECT_EQ(ui.text(Window::Main, platform::kCaption), TXT("总转存数：25 已转存到：25 成功：9 失败：16"));
}

// A worker waiting for the screen to take its caption holds no lock the others need: they
// go on with the rows, and the caption still ends on every row's count.
TEST_F(TransferRunnerTest, ASlowCaptionWriteHoldsNoOtherWorker) {
    startRows(12, 0);
    ui.setText(Window::Main, "编辑框_线程", "4");
    std::atomic<bool> held{false};
    std::atomic<bool> othersWentOn{false};
    ui.onSetText = [&](const std::string& key, const Text&) {
        if (key != tarv::testing::FakeUi::key(Window::Main, platform::kCaption) || held.exchange(true))
            return;
        othersWentOn = waitFor([&] { return statusCount() == 12; }, std::chrono::seconds(10));
    };
    startTransferRun(services);
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(waitFor([] { return transferRunState().activeWorkers == 0; }));
    ui.onSetText = nullptr;
    EXPECT_TRUE(othersWentOn);
    EXPECT_EQ(ui.text(Window::Main, platform::kCaption), TXT("总转存数：12 已转存到：12 成功：4 失败：8"));
}

TEST_F(TransferRunnerTest, StartRowAtOrPastTheEndTransfersNothing) {
    startRows(5, 0);
    for (const char* start : {"5", "40"}) {
        ui.setText(Window::Main, "编辑框_转存开始", start);
        startTransferRun(services);
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(statusCount(), 0);
        EXPECT_TRUE(drive->log().empty());
        EXPECT_FALSE(captionWritten());
    }
}

TEST_F(TransferRunnerTest, NegativeStartAndNoWorkersAreCorrected) {
    startRows(4, 0);
    ui.setText(Window::Main, "编辑框_转存开始", "-3");
    ui.setText(Window::Main, "编辑框_线程", "0");
    startTransferRun(services);
    EXPECT_EQ(ui.text(Window::Main, "编辑框_线程"), "1");
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(statusCount(), 4);
    EXPECT_EQ(transferRunState().threadCount, 1);
    // No request for a row that does not exist.
    EXPECT_EQ(requestsTo("/share/transfer"), 3);
    EXPECT_EQ(drive->log().size(), 2u + 2u + 4u + 2u);
}

TEST_F(TransferRunnerTest, StopEndsTheRunAfterTheRowsInHand) {
    startRows(25, 20);
    ui.setText(Window::Main, "编辑框_线程", "2");
    startTransferRun(services);
    // The fixture waits on this count before it goes: it must see the live workers.
    EXPECT_GT(transferRunState().activeWorkers, 0);
    ASSERT_TRUE(waitFor([&] { return statusCount() >= 2; }));
    startTransferRun(services);
    EXPECT_EQ(ui.text(Window::Main, "开始转存"), TXT("正在停止"));
    ASSERT_TRUE(waitForIdle());
    const int taken = transferRunState().nextIndex;
    EXPECT_LT(taken, 25);
    const auto rows = ui.shareList().snapshot();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(rows[i].cells[4].empty(), i >= taken) << i;
}

TEST_F(TransferRunnerTest, ClickWithAnEmptyListOrSignedOutDoesNothing) {
    startRows(0, 0);
    startTransferRun(services);
    EXPECT_EQ(ui.text(Window::Main, "开始转存"), TXT("开始转存"));
    EXPECT_TRUE(ui.messages().empty());

    session::setLoginCookies("STOKEN=x");
    ui.shareList().append({"", "a", "", openLink("1"), ""});
    startTransferRun(services);
    startTickedTransfer(services);
    EXPECT_EQ(ui.text(Window::Main, "开始转存"), TXT("开始转存"));
    const auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, TXT("请先登录百度云"));
    EXPECT_TRUE(drive->log().empty());
}

TEST_F(TransferRunnerTest, SortDuringARunLeavesEveryStatusOnItsShare) {
    startRows(24, 15);
    ui.setText(Window::Main, "编辑框_线程", "4");
    startTransferRun(services);
    ASSERT_TRUE(waitFor([&] { return statusCount() >= 3; }));
    // As the list's sort does: the rows change places under the store's lock.
    ui.shareList().edit(
        [](std::vector<platform::ShareRow>& rows) { std::reverse(rows.begin(), rows.end()); });
    ASSERT_TRUE(waitForIdle());
    EXPECT_GT(statusCount(), 3);
    expectStatusesOnTheirOwnRows();
}

TEST_F(TransferRunnerTest, FilterDuringARunLeavesEveryStatusOnItsShare) {
    startRows(24, 15);
    ui.setText(Window::Main, "编辑框_线程", "4");
    startTransferRun(services);
    ASSERT_TRUE(waitFor([&] { return statusCount() >= 4; }));
    filterFinishedRows(services);
    ASSERT_TRUE(waitForIdle());
    EXPECT_LT(ui.shareList().count(), 24);
    expectStatusesOnTheirOwnRows();
}

TEST_F(TransferRunnerTest, TickedRowsOnly) {
    startRows(5, 0);
    transferTickedRows(services);
    EXPECT_EQ(statusCount(), 0);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_TRUE(drive->log().empty());

    ui.shareList().setChecked(1, true);
    ui.shareList().setChecked(3, true);
    transferTickedRows(services);
    const auto rows = ui.shareList().snapshot();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].cells[4].empty(), i != 1 && i != 3) << i;
    EXPECT_EQ(rows[3].cells[4], TXT("√转存成功"));
    EXPECT_EQ(rows[1].cells[4], TXT("×转存错误"));
    EXPECT_EQ(ui.visibleRow(), 3);
    EXPECT_EQ(ui.text(Window::Main, platform::kCaption), "");
}

TEST(FilterFinishedRows, KeepsWhatIsLeftToRetryAndRenumbers) {
    tarv::testing::FakeUi ui;
    MemoryCookieStore cookies;
    platform::Settings settings;
    platform::Services services{ui, cookies, settings};
    struct Row {
        Text status;
        bool kept;
    };
    const Row rows[] = {
        {TXT("√转存成功"), false},
        {TXT("√转存成功"), false},
        {TXT("×文件已存在"), false},
        {TXT("×转存错误"), true},
        {TXT("×密码有问题"), true},
        {TXT("×文件不存在"), true},
        {TXT("×要输入验证码"), true},
        {TXT("×"), true},
        {"", true},
        {TXT("√转存成功"), false},
        {TXT("×文件已存在"), false},
    };
    std::vector<Text> kept;
    int i = 0;
    for (const Row& row : rows) {
        const Text link = "link" + std::to_string(i++);
        ui.shareList().append({"", "t", "", link, row.status});
        if (row.kept) kept.push_back(link);
    }
    filterFinishedRows(services);
    const auto left = ui.shareList().snapshot();
    ASSERT_EQ(left.size(), kept.size());
    for (size_t r = 0; r < left.size(); ++r) {
        EXPECT_EQ(left[r].cells[3], kept[r]);
        EXPECT_EQ(left[r].cells[0], std::to_string(r + 1));
    }
    const auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, TXT("如果只有个别错误，请试试1线程转存"));
    EXPECT_EQ(messages[0].flags, platform::mb::Ok);
}

}  // namespace
}  // namespace tarv::transfer::testing
