// Runs over the list against the emulated drive: counts, stop, and statuses that stay on
// their own shares while the list is sorted or filtered under the run.
#include "transfer/transfer_job.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "text/encoding.h"
#include "transfer_fixture.h"

namespace tarv::transfer::testing {
namespace {

using jobs::JobState;

// What a row's share must show once transferred; a share done twice is "already there".
enum class Kind { Good, Missing, WrongPassword };

class TransferRunnerTest : public DriveTest {
  protected:
    // rows shares: good open ones, open links to shares that do not exist, protected ones
    // with a wrong password, in turn.
    void startRows(int count, int latencyMs) {
        nlohmann::json shares = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(100 + i);
            if (kindOf(i) == Kind::Good)
                shares.push_back({{"shareid", id}, {"path", "/run/file" + id + ".txt"}});
            if (kindOf(i) == Kind::WrongPassword) shares.push_back({{"shareid", id}, {"password", "good"}});
        }
        startDrive(shares, latencyMs);
        for (int i = 0; i < count; ++i) {
            const std::string id = std::to_string(100 + i);
            const Text link =
                kindOf(i) == Kind::WrongPassword ? protectedCell(id, "bad!") : Text(openLink(id));
            kinds[link] = kindOf(i);
            rows.append({"", "share" + id, "", link, ""});
        }
    }
    static Kind kindOf(int i) {
        return i % 3 == 0 ? Kind::Good : i % 3 == 1 ? Kind::Missing : Kind::WrongPassword;
    }

    TransferJob::Click click(int startRow = 0, int workers = 10) {
        return job.click({.startRow = startRow, .workers = workers, .folder = kFolder});
    }
    bool waitForIdle() {
        job.waitUntilIdle();
        return true;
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
    // Why the status is what it is, as the drive of the emulator says it.
    bool detailFits(const Text& link, const Text& status, const Text& detail) const {
        switch (kinds.at(link)) {
            case Kind::Good:
                return status == TXT("√转存成功") ? detail.empty() : detail == "errno 12";
            case Kind::Missing:
                return detail.starts_with(TXT("分享页里没有分享号"));
            case Kind::WrongPassword:
                return detail == TXT("密码有问题：errno -9");
        }
        return false;
    }
    // Every row that shows a status shows its own share's, and the detail of that status.
    void expectStatusesOnTheirOwnRows() {
        for (const auto& row : rows.snapshot()) {
            if (row.cells[4].empty()) continue;
            EXPECT_TRUE(statusFits(row.cells[3], row.cells[4]))
                << toUtf8(row.cells[3]) << " shows " << toUtf8(row.cells[4]);
            EXPECT_TRUE(detailFits(row.cells[3], row.cells[4], row.statusDetail))
                << toUtf8(row.cells[3]) << " explains " << toUtf8(row.statusDetail);
        }
    }
    int statusCount() {
        int n = 0;
        // Rows whose transfer ended; one under way reads 转存中… meanwhile.
        for (const auto& row : rows.snapshot())
            n += !row.cells[4].empty() && !(row.state && row.state->end == platform::RowEnd::Working);
        return n;
    }
    int requestsTo(const std::string& path) const {
        int n = 0;
        for (const auto& r : drive->log()) n += r.target.rfind(path, 0) == 0;
        return n;
    }
    // What the job told: each figure as it was when a change was announced.
    std::mutex changesMutex;
    std::vector<TransferJob::Progress> changes;
    std::function<void()> onChange;  // set before a run starts
    std::map<Text, Kind> kinds;
    TransferJob job{session, rows, [this] {
                        {
                            std::lock_guard lock(changesMutex);
                            changes.push_back(job.progress());
                        }
                        if (onChange) onChange();
                    }};
};

TEST_F(TransferRunnerTest, TwentyFiveRowsWithTenWorkers) {
    startRows(25, 5);
    EXPECT_EQ(click(), TransferJob::Click::Started);
    EXPECT_NE(job.state(), JobState::Idle);
    ASSERT_TRUE(waitForIdle());

    int good = 0;
    for (const auto& row : rows.snapshot()) {
        EXPECT_TRUE(statusFits(row.cells[3], row.cells[4])) << toUtf8(row.cells[3]) << toUtf8(row.cells[4]);
        good += row.cells[4] == TXT("√转存成功");
    }
    EXPECT_EQ(good, 9);
    // Each row once: one share page per open row and one transfer for each that names its
    // share, two share pages per protected one (which stops at the verify).
    EXPECT_EQ(requestsTo("/share/transfer"), 9);
    EXPECT_EQ(requestsTo("/share/link"), 17);
    const TransferJob::Progress state = job.progress();
    EXPECT_EQ(state.state, JobState::Idle);
    EXPECT_EQ(state.rowCount, 25);
    EXPECT_EQ(state.nextIndex, 25);
    EXPECT_EQ(state.successCount, 9);
    EXPECT_EQ(state.failureCount, 16);
    // The last announcement is the end of the run, with every row counted.
    std::lock_guard lock(changesMutex);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().state, JobState::Idle);
    EXPECT_EQ(changes.back().successCount + changes.back().failureCount, 25);
}

// A worker held up inside its announcement holds no lock the others need: they go on with
// the rows, and the figures still end on every row's count.
TEST_F(TransferRunnerTest, ASlowAnnouncementHoldsNoOtherWorker) {
    startRows(12, 0);
    std::atomic<bool> held{false};
    std::atomic<bool> othersWentOn{false};
    onChange = [&] {
        if (job.progress().successCount + job.progress().failureCount == 0 || held.exchange(true)) return;
        othersWentOn = waitFor([&] { return statusCount() == 12; }, std::chrono::seconds(10));
    };
    click(0, 4);
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(othersWentOn);
    const TransferJob::Progress state = job.progress();
    EXPECT_EQ(state.nextIndex, 12);
    EXPECT_EQ(state.successCount, 4);
    EXPECT_EQ(state.failureCount, 8);
}

TEST_F(TransferRunnerTest, StartRowAtOrPastTheEndTransfersNothing) {
    startRows(5, 0);
    for (const int start : {5, 40}) {
        click(start);
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(statusCount(), 0);
        EXPECT_TRUE(drive->log().empty());
        EXPECT_EQ(job.progress().successCount + job.progress().failureCount, 0);
    }
}

TEST_F(TransferRunnerTest, NegativeStartAndNoWorkersAreCorrected) {
    startRows(4, 0);
    click(-3, 0);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(statusCount(), 4);
    EXPECT_EQ(job.progress().threadCount, 1);
    // No request for a row that does not exist.
    EXPECT_EQ(requestsTo("/share/transfer"), 2);
    EXPECT_EQ(drive->log().size(), 2u + 1u + 4u + 2u);
}

TEST_F(TransferRunnerTest, StopEndsTheRunAfterTheRowsInHand) {
    startRows(25, 20);
    click(0, 2);
    ASSERT_TRUE(waitFor([&] { return statusCount() >= 2; }));
    EXPECT_EQ(click(0, 2), TransferJob::Click::Stopping);
    EXPECT_NE(job.state(), JobState::Running);
    ASSERT_TRUE(waitForIdle());
    const int taken = job.progress().nextIndex;
    EXPECT_LT(taken, 25);
    const auto after = rows.snapshot();
    for (int i = 0; i < 25; ++i) EXPECT_EQ(after[i].cells[4].empty(), i >= taken) << i;
}

TEST_F(TransferRunnerTest, ClickWithAnEmptyListOrSignedOutDoesNothing) {
    startRows(0, 0);
    EXPECT_EQ(click(), TransferJob::Click::NoRows);
    EXPECT_EQ(job.state(), JobState::Idle);

    account.setCookies("STOKEN=x");
    rows.append({"", "a", "", openLink("1"), ""});
    EXPECT_EQ(click(), TransferJob::Click::NotSignedIn);
    EXPECT_EQ(job.state(), JobState::Idle);
    EXPECT_EQ(job.progress().run, 0u);
    EXPECT_TRUE(drive->log().empty());
}

TEST_F(TransferRunnerTest, SortDuringARunLeavesEveryStatusOnItsShare) {
    startRows(24, 15);
    click(0, 4);
    ASSERT_TRUE(waitFor([&] { return statusCount() >= 3; }));
    // As the list's sort does: the rows change places under the store's lock.
    rows.edit([](std::vector<platform::ShareRow>& rows) { std::reverse(rows.begin(), rows.end()); });
    ASSERT_TRUE(waitForIdle());
    EXPECT_GT(statusCount(), 3);
    expectStatusesOnTheirOwnRows();
}

TEST_F(TransferRunnerTest, FilterDuringARunLeavesEveryStatusOnItsShare) {
    startRows(24, 15);
    click(0, 4);
    ASSERT_TRUE(waitFor([&] { return statusCount() >= 4; }));
    filterFinishedRows(rows);
    ASSERT_TRUE(waitForIdle());
    EXPECT_LT(rows.count(), 24);
    expectStatusesOnTheirOwnRows();
}

TEST_F(TransferRunnerTest, TickedRowsOnly) {
    startRows(5, 0);
    std::vector<int> shown;
    const auto show = [&shown](int row) { shown.push_back(row); };
    transferTickedRows(session, rows, kFolder, show);
    EXPECT_EQ(statusCount(), 0);
    EXPECT_TRUE(drive->log().empty());

    rows.setChecked(1, true);
    rows.setChecked(3, true);
    transferTickedRows(session, rows, kFolder, show);
    const auto after = rows.snapshot();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i].cells[4].empty(), i != 1 && i != 3) << i;
    EXPECT_EQ(after[3].cells[4], TXT("√转存成功"));
    EXPECT_EQ(after[1].cells[4], TXT("×转存错误"));
    EXPECT_EQ(shown, (std::vector<int>{1, 3}));
    EXPECT_EQ(job.progress().run, 0u);
}

TEST(FilterFinishedRows, KeepsWhatIsLeftToRetryAndRenumbers) {
    const auto classic = classicProtocol();
    platform::ShareList rows;
    rows.setStatusWords(statusWordsOf(*classic));
    using platform::RowEnd;
    struct Row {
        std::optional<RowEnd> end;  // none: never transferred
        Text answer;                // of the last try
        Text status;                // as the row reads
        bool kept;
    };
    const Row cases[] = {
        {RowEnd::Succeeded, R"({"errno":0,"task_id":0})", TXT("√转存成功"), false},
        {RowEnd::Succeeded, R"({"errno":0,"task_id":0})", TXT("√转存成功"), false},
        {RowEnd::Failed, R"({"errno":12,"info":[]})", TXT("×文件已存在"), false},
        {RowEnd::Failed, TXT("转存错误"), TXT("×转存错误"), true},
        {RowEnd::Failed, TXT("密码有问题"), TXT("×密码有问题"), true},
        {RowEnd::Failed, TXT("文件不存在"), TXT("×文件不存在"), true},
        {RowEnd::Captcha, TXT("要输入验证码"), TXT("×要输入验证码"), true},
        {RowEnd::Failed, R"({"errno":105,"x":1})", TXT("×"), true},
        {std::nullopt, "", "", true},
        {RowEnd::Succeeded, R"({"errno":0,"task_id":0})", TXT("√转存成功"), false},
        {RowEnd::Failed, R"({"errno":12,"info":[]})", TXT("×文件已存在"), false},
    };
    std::vector<Text> kept;
    int i = 0;
    for (const Row& row : cases) {
        const Text link = "link" + std::to_string(i++);
        rows.append({"", "t", "", link, ""});
        if (row.end)
            rows.setStateById(rows.idAt(rows.count() - 1), {*row.end, 1, classicOutcomeOf(row.answer)}, {});
        EXPECT_EQ(rows.cell(rows.count() - 1, platform::kStatusColumn), row.status) << row.answer;
        if (row.kept) kept.push_back(link);
    }
    filterFinishedRows(rows);
    const auto left = rows.snapshot();
    ASSERT_EQ(left.size(), kept.size());
    for (size_t r = 0; r < left.size(); ++r) {
        EXPECT_EQ(left[r].cells[3], kept[r]);
        EXPECT_EQ(left[r].cells[0], std::to_string(r + 1));
    }
}

}  // namespace
}  // namespace tarv::transfer::testing
