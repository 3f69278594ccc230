/*
 * Checks where a session file goes and that a session survives being turned into text and read
 * back. The tests work in memory: the path is worked out from a made-up environment, and the
 * encoded text goes straight into the decoder, so no file is opened. The decoder answers with a
 * bool and fills either the session or an error text, so the tests look at both outcomes.
 */
#include "app/kept_session.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "text/encoding.h"

using namespace tarv;

namespace {

// The order of precedence is a directory passed in, then XDG_STATE_HOME, then HOME. A passed
// directory gets session.json directly, while the other two get a tarvororav folder in between.
TEST(KeptSession, WhereItIsKept) {
    const std::map<std::string, const char*> none;
    const std::map<std::string, const char*> home{{"HOME", "/home/u"}};
    const std::map<std::string, const char*> both{{"HOME", "/home/u"}, {"XDG_STATE_HOME", "/state"}};
    // Stands in for getenv, with nullptr for a name that is not set. The returned lambda keeps a
    // reference to the map, so the maps must be named locals that outlive the call.
    const auto from = [](const std::map<std::string, const char*>& names) {
        return [&names](const char* name) -> const char* {
            const auto found = names.find(name);
            return found == names.end() ? nullptr : found->second;
        };
    };
    platform::Settings keep;
    platform::Settings dontKeep;
    dontKeep.keepSession = false;
    EXPECT_EQ(app::sessionFile(keep, {}, from(both)), "/state/tarvororav/session.json");
    EXPECT_EQ(app::sessionFile(keep, {}, from(home)), "/home/u/.local/state/tarvororav/session.json");
    // With neither variable set the answer is an empty path, not one relative to the working
    // directory.
    EXPECT_EQ(app::sessionFile(keep, {}, from(none)), "");
    EXPECT_EQ(app::sessionFile(keep, "/tmp/demo/state", from(both)), "/tmp/demo/state/session.json");
    // keepSession off wins over everything, even a directory passed in.
    EXPECT_EQ(app::sessionFile(dontKeep, {}, from(both)), "");
    EXPECT_EQ(app::sessionFile(dontKeep, "/tmp/demo/state", from(both)), "");
}

TEST(KeptSession, ARowReadsBackAsItWasWritten) {
    app::KeptSession session;
    platform::ShareRow done;
    done.cells = platform::RowCells({"1", TXT("电影·1.mkv"), "2020-01-01", "https://pan.baidu.com/s/1a", ""});
    done.checked = true;
    // Midnight UTC on 2020-01-01, the same day as the text in the date cell.
    done.value = 1577836800;
    done.image = 3;
    done.statusDetail = TXT("第1次：errno -9；第2次成功");
    platform::RowState state;
    state.end = platform::RowEnd::GaveUp;
    state.tries = 3;
    state.last.what = drive::Happened::Busy;
    // The numbers 4, 5 and 503 differ, so two fields swapped in writing or reading would fail the
    // comparisons below.
    state.last.driveErrno = 4;
    state.last.driveMessage = TXT("网盘繁忙");
    state.last.word = 5;
    state.last.posted = true;
    state.last.failure = net::Failure::ReadTimeout;
    state.last.httpStatus = 503;
    state.last.emptyAnswer = false;
    done.state = std::make_shared<const platform::RowState>(state);
    // This row has no state, and must come back with a null pointer rather than a default state.
    platform::ShareRow plain;
    plain.cells = platform::RowCells({"2", "t", "", "https://pan.baidu.com/s/1b", TXT("×转存错误")});
    session.rows = {done, plain};
    session.boxes = {{"编辑框_线程", "7"}, {"编辑框_转存路径", TXT("rorav_0102")}};
    // After the request come the finished rows, here 0, and the rows to do again, here 1.
    session.resume = transfer::TransferJob::ResumeState{
        {.startRow = 1, .workers = 7, .folder = TXT("rorav_0102")}, {0}, {1}};

    app::KeptSession read;
    std::string error;
    ASSERT_TRUE(app::decodeSession(app::encodeSession(session), read, error)) << error;
    // Fatal on purpose: the lines below index both rows.
    ASSERT_EQ(read.rows.size(), 2u);
    const platform::ShareRow& r = read.rows[0];
    for (std::size_t c = 0; c < platform::kShareColumns; ++c)
        EXPECT_EQ(Text(r.cells[c]), Text(done.cells[c])) << c;
    EXPECT_TRUE(r.checked);
    EXPECT_EQ(r.value, done.value);
    EXPECT_EQ(r.image, 3);
    EXPECT_EQ(r.statusDetail, done.statusDetail);
    ASSERT_TRUE(r.state);
    EXPECT_EQ(r.state->end, platform::RowEnd::GaveUp);
    EXPECT_EQ(r.state->tries, 3);
    EXPECT_EQ(r.state->last.what, drive::Happened::Busy);
    EXPECT_EQ(r.state->last.driveErrno, 4);
    EXPECT_EQ(r.state->last.driveMessage, state.last.driveMessage);
    EXPECT_EQ(r.state->last.word, 5);
    EXPECT_TRUE(r.state->last.posted);
    EXPECT_EQ(r.state->last.failure, net::Failure::ReadTimeout);
    EXPECT_EQ(r.state->last.httpStatus, 503);
    EXPECT_FALSE(r.state->last.emptyAnswer);
    EXPECT_FALSE(read.rows[1].state);
    EXPECT_EQ(Text(read.rows[1].cells[4]), TXT("×转存错误"));
    EXPECT_EQ(read.boxes, session.boxes);
    ASSERT_TRUE(read.resume);
    EXPECT_EQ(read.resume->request.startRow, 1);
    EXPECT_EQ(read.resume->request.workers, 7);
    EXPECT_EQ(read.resume->request.folder, TXT("rorav_0102"));
    EXPECT_EQ(read.resume->finished, std::vector<std::uint64_t>{0});
    EXPECT_EQ(read.resume->again, std::vector<std::uint64_t>{1});
}

// A check's rows and its unfinished run read back as a check: a valid link must not come
// back as a transfer done, nor a resumed check as a transfer.
TEST(KeptSession, ACheckStaysACheck) {
    app::KeptSession session;
    // The bool is the row's check flag. Its file count follows from it: 3 for the checked row, 0
    // for the other.
    const std::pair<platform::RowEnd, bool> ends[] = {{platform::RowEnd::Succeeded, true},
                                                      {platform::RowEnd::Repeated, false}};
    for (const auto& [end, check] : ends) {
        platform::ShareRow row;
        row.cells = platform::RowCells({"1", "t", "", "https://pan.baidu.com/s/1a", ""});
        platform::RowState state;
        state.end = end;
        state.check = check;
        state.files = check ? 3 : 0;
        row.state = std::make_shared<const platform::RowState>(state);
        session.rows.push_back(row);
    }
    session.resume = transfer::TransferJob::ResumeState{
        {.startRow = 0, .workers = 2, .folder = {}, .check = true, .only = {1}}, {}, {}};
    app::KeptSession read;
    std::string error;
    ASSERT_TRUE(app::decodeSession(app::encodeSession(session), read, error)) << error;
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_TRUE(read.rows[0].state->check);
    EXPECT_EQ(read.rows[0].state->files, 3u);
    // The end alone is Succeeded, so the check flag is what keeps this row from counting as in the
    // drive.
    EXPECT_FALSE(read.rows[0].state->inDrive());
    EXPECT_EQ(read.rows[1].state->end, platform::RowEnd::Repeated);
    ASSERT_TRUE(read.resume);
    EXPECT_TRUE(read.resume->request.check);
    EXPECT_EQ(read.resume->request.only, std::vector<platform::RowId>{1});
}

// Covers empty and cut-off text, a top-level array, missing rows, version 2, cells that are a
// string and a row that is a number.
TEST(KeptSession, WhatIsNoSessionFileIsRefusedAndLeavesTheSessionAlone) {
    for (const char* text : {"", "{", "[]", R"({"version":1})", R"({"version":2,"rows":[]})",
                             R"({"version":1,"rows":[{"cells":"x"}]})", R"({"version":1,"rows":[7]})"}) {
        app::KeptSession session;
        session.boxes = {{"编辑框_线程", "3"}};
        std::string error;
        EXPECT_FALSE(app::decodeSession(text, session, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // The box set beforehand must still be there, so a decoder that cleared the session before
        // it had validated the text would fail here.
        EXPECT_EQ(session.boxes.size(), 1u) << text;
    }
    // Values out of their range are held to what they may be.
    app::KeptSession session;
    std::string error;
    // End 99 reads back as Failed and what -4 as Unanswered. The other fields of the state are
    // left out, and neither that nor the bad numbers makes the text refused.
    ASSERT_TRUE(app::decodeSession(
        R"({"version":1,"rows":[{"cells":["1","a","","u",""],"state":{"end":99,"tries":1,"last":{"what":-4}}}]})",
        session, error))
        << error;
    ASSERT_TRUE(session.rows[0].state);
    EXPECT_EQ(session.rows[0].state->end, platform::RowEnd::Failed);
    EXPECT_EQ(session.rows[0].state->last.what, drive::Happened::Unanswered);
}

}  // namespace
