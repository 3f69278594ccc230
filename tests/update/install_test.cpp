#include <gtest/gtest.h>

#include "support/recording_server.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "update/update.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

using platform::Window;

class Install : public ProgramFolder {};

TEST_F(Install, CloseButtonInstallsOnlyAfterACompleteDownload) {
    struct Case {
        int bar;
        int answer;
        bool asked, closed;
        int complete;
    };
    const Case cases[] = {
        {10000, platform::mb::IdOk, false, true, 1},
        {9999, platform::mb::IdOk, true, true, 0},
        {9999, platform::mb::IdCancel, true, false, 7},
        {0, platform::mb::IdCancel, true, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        testing::FakeUi fresh;
        platform::Services s{fresh, cookies, settings};
        fresh.setValue(Window::Update, "进度条1", c.bar);
        fresh.answerMessage = [&](const auto&) { return c.answer; };
        setUpdateComplete(7);
        closeUpdateWindow(s);
        EXPECT_EQ(fresh.messages().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(fresh.messages()[0].text, TXT("软件正在更新，是否确认关闭？"));
            EXPECT_EQ(fresh.messages()[0].flags, platform::mb::OkCancel | platform::mb::IconQuestion);
            EXPECT_EQ(fresh.messages()[0].caption, TXT("询问"));
        }
        EXPECT_EQ(fresh.closedWindows().size(), c.closed ? 1u : 0u);
        EXPECT_EQ(updateComplete(), c.complete);
    }
    setUpdateComplete(0);
}

// Archives the emulator does not make, signed by a publisher of the test's own and
// served by a plain recording server.
TEST_F(Install, SignedArchiveWithHostileEntriesChangesNothing) {
    const TestPublisher publisher;
    const std::vector<std::vector<Entry>> hostile = {
        {{"NewBuild", "#!/bin/sh\n"}, {"../escaped.txt", "x"}},
        {{"NewBuild", "#!/bin/sh\n"}, {(root / "outside" / "absolute.txt").string(), "x"}},
        {{"NewBuild", "#!/bin/sh\n"},
         {"link", "", Entry::Symlink, outside.string()},
         {"link/through.txt", "x"}},
        {{"NewBuild", "", Entry::Symlink, (outside / "target").string()}},
        {{"NewBuild", "", Entry::Hardlink, oldExe.string()}},
    };
    writeAll(outside / "target", "outside file");
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string archive = makeArchive(hostile[i]);
        tarv::test::RecordingServer server;
        server.on(
            "/ver.txt",
            {200, {}, fromUtf8("检测更新[3]\r\n下载地址[" + server.url("/download/NewBuild.rar") + "]\r\n")});
        server.on("/download/NewBuild.rar", {200, {}, archive});
        server.on("/download/NewBuild.rar.sig", {200, {}, publisher.sign(archive)});
        settings.updateBase = server.base();
        settings.publisherKey = publisher.keyText();
        testing::FakeUi fresh;
        platform::Services s{fresh, cookies, settings};
        fresh.onModal = [&](Window) {
            runUpdate(s);
            closeUpdateWindow(s);
            finishUpdate(s);
        };
        EXPECT_NO_THROW(checkForUpdate(s));
        EXPECT_TRUE(fresh.startedPrograms().empty());
        EXPECT_EQ(listTree(outside), std::set<std::string>{"target"});
        EXPECT_EQ(readAll(outside / "target"), "outside file");
        EXPECT_EQ(listTree(dir), (std::set<std::string>{"NewBuild.rar", "tarvororav"}));
        EXPECT_EQ(readAll(oldExe), "the old build");
        EXPECT_NE(findText(fresh.text(Window::Update, "编辑框1"), preparedReason(Prepared::CannotUnpack)),
                  -1);
        fs::remove(dir / "NewBuild.rar");
    }
    setUpdateComplete(0);
}

}  // namespace
}  // namespace tarv::update::test
