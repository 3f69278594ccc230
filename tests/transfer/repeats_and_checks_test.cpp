// What a run does beside transferring: one share is sent once however many rows hold it.
#include <gtest/gtest.h>

#include <string>

#include "drive/share_key.h"
#include "transfer/transfer_job.h"
#include "transfer_fixture.h"

namespace tarv::transfer::testing {
namespace {

using platform::RowEnd;

class RepeatsAndChecksTest : public DriveTest {
  protected:
    void startShares(const nlohmann::json& shares) {
        startDrive(shares);
        rows.setShareKey(
            [this](std::string_view link) { return drive::shareKeyOf(link, settings.driveBase); });
    }
    int requestsTo(const std::string& path) const {
        int n = 0;
        for (const auto& r : drive->log()) n += r.target.rfind(path, 0) == 0;
        return n;
    }
    Text status(int row) const { return rows.cell(row, platform::kStatusColumn); }
    TransferJob job{session, rows, {}};
};

TEST_F(RepeatsAndChecksTest, ARunSendsEachShareOnceHoweverManyRowsHoldIt) {
    startShares({{{"shareid", "501"}, {"path", "/a.txt"}},
                 {{"shareid", "502"}, {"path", "/b.txt"}},
                 {{"shareid", "503"}, {"path", "/c.txt"}, {"password", "ab12"}}});
    // Rows 3 and 5 repeat rows 1 and 4 in other forms of the same links.
    rows.append({"", "", "", openLink("501"), ""});
    rows.append({"", "", "", openLink("502"), ""});
    rows.append({"", "", "", drive->baseUrl() + "/share/link?uk=" + kUk + "&shareid=501", ""});
    rows.append({"", "", "", protectedCell("503", "ab12"), ""});
    rows.append({"", "", "", drive->baseUrl() + "/s/1p503?pwd=ab12", ""});
    ASSERT_EQ(job.click({.startRow = 0, .workers = 1, .folder = kFolder}), TransferJob::Click::Started);
    job.waitUntilIdle();
    EXPECT_EQ(requestsTo("/share/transfer"), 3);
    for (int row : {0, 1, 3}) EXPECT_EQ(status(row), TXT("√转存成功")) << row;
    for (int row : {2, 4}) {
        EXPECT_EQ(status(row), TXT("重复的分享，已跳过")) << row;
        EXPECT_TRUE(rows.statusDetail(row).starts_with(TXT("与第"))) << toUtf8(rows.statusDetail(row));
    }
    EXPECT_EQ(rows.statusDetail(2), TXT("与第1行是同一个分享，本次只处理一次"));
    const TransferJob::Progress p = job.progress();
    EXPECT_EQ(p.successCount, 3);
    EXPECT_EQ(p.failureCount, 0);
    EXPECT_EQ(p.repeatedCount, 2);

    // A new run takes every share afresh; the filter leaves nothing to retry.
    drive->clearLog();
    ASSERT_EQ(job.click({.startRow = 0, .workers = 3, .folder = kFolder}), TransferJob::Click::Started);
    job.waitUntilIdle();
    EXPECT_EQ(requestsTo("/share/transfer"), 3);
    filterFinishedRows(rows);
    EXPECT_EQ(rows.count(), 0);
}

TEST_F(RepeatsAndChecksTest, TickedRowsSendEachShareOnce) {
    startShares({{{"shareid", "601"}, {"path", "/a.txt"}}});
    for (int i = 0; i < 3; ++i) {
        rows.append({"", "", "", openLink("601"), ""});
        rows.setChecked(i, true);
    }
    transferTickedRows(session, rows, kFolder, {});
    EXPECT_EQ(requestsTo("/share/transfer"), 1);
    EXPECT_EQ(status(0), TXT("√转存成功"));
    EXPECT_EQ(status(1), TXT("重复的分享，已跳过"));
    EXPECT_EQ(status(2), TXT("重复的分享，已跳过"));
}

}  // namespace
}  // namespace tarv::transfer::testing
