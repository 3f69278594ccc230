// What a run does beside transferring: one share is sent once however many rows hold it, and
// a check reads each row's share as its transfer would, sending no transfer, under both
// protocols.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drive/share_key.h"
#include "transfer/share_files.h"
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

// A check of one link of each kind, in the form each profile writes its links.
class LinkCheckTest : public RepeatsAndChecksTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        net::initCurlLibrary();
        const bool current = std::string(GetParam()) == "current";
        nlohmann::json scenario = transferScenario({
            {{"shareid", "701"}, {"path", "/good.txt"}},
            {{"shareid", "702"}, {"path", "/gone.txt"}, {"deleted", true}},
            {{"shareid", "703"}, {"path", "/locked.txt"}, {"password", "ab12"}},
            {{"shareid", "704"}, {"path", "/picture.txt"}, {"password", "cd34"}, {"vcode", true}},
            {{"shareid", "705"}, {"path", "/wrong.txt"}, {"password", "ef56"}},
            {{"shareid", "706"}, {"path", "/nocode.txt"}, {"password", "gh78"}},
        });
        scenario["profile"] = GetParam();
        emulator::Options options;
        options.threads = 8;
        drive = emulator::DriveEmulator::start(scenario, options);
        settings.driveBase = drive->baseUrl();
        settings.driveProtocol = GetParam();
        settings.transferRetries = 1;  // the rows without a share are tried again; one more try shows it
        signIn();
        rows.setShareKey(
            [this](std::string_view link) { return drive::shareKeyOf(link, settings.driveBase); });
        const std::string base = drive->baseUrl();
        const Text open = current ? Text(base + "/s/1c701") : Text(openLink("701"));
        const Text gone = current ? Text(base + "/s/1c702") : Text(openLink("702"));
        cells = {open,
                 gone,
                 protectedCell("703", "ab12"),
                 protectedCell("705", "zz99"),
                 base + "/s/1p706",
                 protectedCell("704", "cd34"),
                 TXT("没有链接")};
        valid = {true, false, true, false, false, false, false};
        for (const Text& cell : cells) rows.append({"", "t", "", cell, ""});
        drive->clearLog();
    }
    std::vector<Text> cells;
    std::vector<bool> valid;
};

TEST_P(LinkCheckTest, EachRowSaysWhatItsTransferWouldFindAndNothingIsTransferred) {
    TransferJob checks{session, rows, {}};  // with the retries of this test's settings
    ASSERT_EQ(checks.click({.startRow = 0, .workers = 4, .folder = {}, .check = true}),
              TransferJob::Click::Started);
    EXPECT_TRUE(checks.progress().checking);
    checks.waitUntilIdle();
    EXPECT_EQ(requestsTo("/share/transfer"), 0);
    EXPECT_GT(requestsTo("/share/verify"), 0);  // the rows with a code are unlocked first
    const TransferJob::Progress p = checks.progress();
    EXPECT_EQ(p.rowCount, 7);
    EXPECT_EQ(p.successCount, 2);
    EXPECT_EQ(p.failureCount, 5);
    std::vector<Text> checked, details;
    for (int row = 0; row < rows.count(); ++row) {
        checked.push_back(status(row));
        details.push_back(rows.statusDetail(row));
        if (valid[row]) {
            EXPECT_EQ(status(row), TXT("√链接有效（1个文件）")) << row;
        }
    }

    // The failures read as the transfer of the same links reads them, with the same reasons.
    drive->clearLog();
    transfer::TransferJob transfers{session, rows, {}};
    ASSERT_EQ(transfers.click({.startRow = 0, .workers = 1, .folder = kFolder}), TransferJob::Click::Started);
    transfers.waitUntilIdle();
    for (int row = 0; row < rows.count(); ++row) {
        if (valid[row]) {
            EXPECT_EQ(status(row), TXT("√转存成功")) << row;
            continue;
        }
        EXPECT_EQ(checked[row], status(row))
            << row << ": " << toUtf8(checked[row]) << " / " << toUtf8(status(row));
        EXPECT_EQ(details[row], rows.statusDetail(row)) << row;
    }
}

TEST_P(LinkCheckTest, TheTickedRowsAloneAndTheFilterKeepsTheInvalidOnes) {
    TransferJob checks{session, rows, {}};
    rows.setChecked(0, true);
    rows.setChecked(1, true);
    ASSERT_EQ(
        checks.click(
            {.startRow = 0, .workers = 2, .folder = {}, .check = true, .only = {rows.idAt(0), rows.idAt(1)}}),
        TransferJob::Click::Started);
    checks.waitUntilIdle();
    EXPECT_EQ(checks.progress().rowCount, 2);
    EXPECT_EQ(status(0), TXT("√链接有效（1个文件）"));
    EXPECT_FALSE(status(1).empty());
    for (int row = 2; row < rows.count(); ++row) EXPECT_TRUE(status(row).empty()) << row;
    EXPECT_EQ(requestsTo("/share/transfer"), 0);
    filterFinishedRows(rows);
    ASSERT_EQ(rows.count(), 6);
    EXPECT_EQ(rows.cell(0, 3), cells[1]);
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, LinkCheckTest, ::testing::Values("classic", "current"));

// With folderPerLink each row's files go into a folder of the row's number below the save
// folder: two shares that both hold a.txt keep both files. A folder that is there already is
// used, not made again (the drive would make a renamed copy).
class FolderPerLinkTest : public RepeatsAndChecksTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        net::initCurlLibrary();
        nlohmann::json scenario = transferScenario({{{"shareid", "801"}, {"path", "/x/a.txt"}},
                                                    {{"shareid", "802"}, {"path", "/y/a.txt"}},
                                                    {{"shareid", "803"}, {"path", "/z/a.txt"}}});
        scenario["accounts"][0]["drive"] = {std::string("/") + kFolder, std::string("/") + kFolder + "/2"};
        scenario["profile"] = GetParam();
        emulator::Options options;
        options.threads = 8;
        drive = emulator::DriveEmulator::start(scenario, options);
        settings.driveBase = drive->baseUrl();
        settings.driveProtocol = GetParam();
        settings.transferFolderPerLink = true;
        signIn();
        const bool current = std::string(GetParam()) == "current";
        for (const char* id : {"801", "802", "803"})
            rows.append(
                {"", "t", "", current ? Text(drive->baseUrl() + "/s/1c" + id) : Text(openLink(id)), ""});
        drive->clearLog();
    }
    std::vector<std::string> filesIn(const std::string& prefix) const {
        std::vector<std::string> files;
        for (const std::string& path : drivePaths())
            if (path.rfind(prefix, 0) == 0) files.push_back(path);
        return files;
    }
};

TEST_P(FolderPerLinkTest, EachRowsFilesGoIntoAFolderOfItsNumber) {
    TransferJob run{session, rows, {}};
    ASSERT_EQ(run.click({.startRow = 0, .workers = 3, .folder = kFolder}), TransferJob::Click::Started);
    run.waitUntilIdle();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(status(row), TXT("√转存成功")) << toUtf8(rows.statusDetail(row));
    const std::string day = std::string("/") + kFolder;
    EXPECT_EQ(filesIn(day + "/"), (std::vector<std::string>{day + "/1", day + "/1/a.txt", day + "/2",
                                                            day + "/2/a.txt", day + "/3", day + "/3/a.txt"}));
    // The day folder is looked for once, folder 2 was there: two folders made.
    EXPECT_EQ(requestsTo("/api/create"), 2);

    // The ticked rows do the same: on an emptied drive the day folder and their own are made
    // again, one level at a time.
    drive->resetDrive("demo");
    drive->clearLog();
    rows.setChecked(0, true);
    rows.setChecked(2, true);
    transferTickedRows(session, rows, kFolder, {});
    EXPECT_EQ(status(0), TXT("√转存成功")) << toUtf8(rows.statusDetail(0));
    EXPECT_EQ(filesIn(day),
              (std::vector<std::string>{day, day + "/1", day + "/1/a.txt", day + "/3", day + "/3/a.txt"}));
    EXPECT_EQ(requestsTo("/api/create"), 3);
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, FolderPerLinkTest, ::testing::Values("classic", "current"));

// 分享保存路径中的文件: one share per entry of the save folder, each a row whose link opens and
// transfers, under both protocols.
class ShareFilesTest : public RepeatsAndChecksTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        net::initCurlLibrary();
        nlohmann::json scenario = transferScenario(nlohmann::json::array());
        const std::string day = std::string("/") + kFolder;
        scenario["accounts"][0]["drive"] = {day,
                                            {{"path", day + "/a.txt"}, {"size", 10}},
                                            {{"path", day + "/电影.mkv"}, {"size", 20}},
                                            day + "/sub",
                                            "/elsewhere"};
        scenario["profile"] = GetParam();
        emulator::Options options;
        options.threads = 8;
        drive = emulator::DriveEmulator::start(scenario, options);
        settings.driveBase = drive->baseUrl();
        settings.driveProtocol = GetParam();
        signIn();
        rows.setShareKey(
            [this](std::string_view link) { return drive::shareKeyOf(link, settings.driveBase); });
        drive->clearLog();
    }
};

TEST_P(ShareFilesTest, EveryEntryOfTheFolderGetsOneLinkThatOpensAndTransfers) {
    ShareJob shares{session, rows, {}};
    EXPECT_EQ(shares.click({.folder = kFolder, .period = 7, .code = "ab1"}), ShareJob::Click::BadRequest);
    EXPECT_EQ(shares.click({.folder = kFolder, .period = 3, .code = "ab12"}), ShareJob::Click::BadRequest);
    ASSERT_EQ(shares.click({.folder = kFolder, .period = 30, .code = "ab12"}), ShareJob::Click::Started);
    shares.waitUntilIdle();
    EXPECT_EQ(requestsTo("/share/set"), 3);
    std::vector<std::string> bodies;
    for (const auto& r : drive->log())
        if (r.target.rfind("/share/set", 0) == 0) {
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.target, "/share/set?channel=chunlei&bdstoken=" + account.bdstoken() +
                                    "&clienttype=0&app_id=250528&web=1");
            bodies.push_back(r.body);
        }
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0].substr(0, bodies[0].find("fid_list=")),
              "period=30&pwd=ab12&eflag_disable=true&channel_list=%5B%5D&schannel=4&");
    const ShareJob::Progress p = shares.progress();
    EXPECT_EQ(p.entries, 3);
    EXPECT_EQ(p.made, 3);
    EXPECT_EQ(p.failed, 0);
    ASSERT_EQ(rows.count(), 3);
    std::vector<Text> names;
    for (int row = 0; row < 3; ++row) {
        names.push_back(rows.cell(row, 1));
        EXPECT_EQ(status(row), TXT("√分享成功"));
        const Text link = rows.cell(row, 3);
        EXPECT_TRUE(link.starts_with(drive->baseUrl() + "/s/1")) << toUtf8(link);
        EXPECT_NE(link.find("?pwd=ab12 " + rows.cell(row, 1)), Text::npos) << toUtf8(link);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<Text>{"a.txt", "sub", fromUtf8("电影.mkv")}));

    // The links open: a check finds them valid, and the files of two transfer.
    TransferJob checks{session, rows, {}};
    ASSERT_EQ(checks.click({.startRow = 0, .workers = 2, .folder = {}, .check = true}),
              TransferJob::Click::Started);
    checks.waitUntilIdle();
    EXPECT_EQ(checks.progress().successCount, 3);
    drive->clearLog();
    TransferJob transfers{session, rows, {}};
    ASSERT_EQ(transfers.click({.startRow = 0, .workers = 1, .folder = "elsewhere"}),
              TransferJob::Click::Started);
    transfers.waitUntilIdle();
    EXPECT_EQ(requestsTo("/share/transfer"), 3);
    EXPECT_TRUE(inDrive("/elsewhere/a.txt"));
}

TEST_P(ShareFilesTest, AFailedShareSaysWhyAndAnUnreadableFolderSharesNothing) {
    ShareJob shares{session, rows, {}};
    drive->setFault("/share/set", "500");
    ASSERT_EQ(shares.click({.folder = kFolder, .period = 0, .code = "zz99"}), ShareJob::Click::Started);
    shares.waitUntilIdle();
    drive->setFault("/share/set", "");
    EXPECT_EQ(shares.progress().failed, 3);
    ASSERT_EQ(rows.count(), 3);
    EXPECT_EQ(status(0), TXT("×分享失败"));
    EXPECT_EQ(rows.cell(0, 3), "");
    EXPECT_NE(rows.statusDetail(0).find("HTTP 500"), Text::npos) << toUtf8(rows.statusDetail(0));

    rows.clear();
    ASSERT_EQ(shares.click({.folder = "no such folder", .period = 1, .code = "zz99"}),
              ShareJob::Click::Started);
    shares.waitUntilIdle();
    EXPECT_TRUE(shares.progress().listFailed);
    EXPECT_EQ(rows.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothProtocols, ShareFilesTest, ::testing::Values("classic", "current"));

TEST(ShareErrnoText, EachKnownErrnoHasItsWordsAndTheRestTheirNumber) {
    EXPECT_EQ(shareErrnoText(115), TXT("×该文件禁止分享"));
    EXPECT_EQ(shareErrnoText(-6), TXT("×登录已失效"));
    EXPECT_EQ(shareErrnoText(110), TXT("×分享太频繁，请稍后再试"));
    EXPECT_EQ(shareErrnoText(31), TXT("×分享失败（errno 31）"));
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(isShareCode(randomShareCode()));
    EXPECT_FALSE(isShareCode("ab1"));
    EXPECT_FALSE(isShareCode(TXT("ab1中")));
}

}  // namespace
}  // namespace tarv::transfer::testing
