#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "support/recording_server.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "update/update.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

class Install : public ProgramFolder {
  protected:
    // The update site offers build 3 as NewBuild.rar, signed by publisher; the signature
    // comes signatureDelay late.
    void offer(tarv::test::RecordingServer& server, const std::string& archive,
               const TestPublisher& publisher, std::chrono::milliseconds signatureDelay = {}) {
        server.on(
            "/ver.txt",
            {200, {}, fromUtf8("检测更新[3]\r\n下载地址[" + server.url("/download/NewBuild.rar") + "]\r\n")});
        server.on("/download/NewBuild.rar", {200, {}, archive});
        server.on("/download/NewBuild.rar.sig",
                  {.status = 200, .headers = {}, .body = publisher.sign(archive), .delay = signatureDelay});
        settings.updateBase = server.base();
        settings.publisherKey = publisher.keyText();
    }
};

// The bar the flow last showed decides, not a control: a download that reached 10000
// closes at once, anything less asks first.
TEST_F(Install, CloseButtonInstallsOnlyAfterACompleteDownload) {
    struct Case {
        int bar;
        bool answer;  // OK
        bool asked, closed;
        std::optional<bool> complete;  // nothing: as it was before
    };
    const Case cases[] = {
        {10000, true, false, true, true},
        {9999, true, true, true, false},
        {9999, false, true, false, std::nullopt},
        {0, false, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const bool before : {false, true}) {
            SCOPED_TRACE(std::to_string(c.bar) + (before ? ", closed complete before" : ""));
            UpdateFlow fresh(settings, net::Network::defaults());
            RecordingView earlier;
            if (before) {
                fresh.showProgress(earlier, 10000, 10000, 10, 10000);
                fresh.close(earlier);
                ASSERT_TRUE(fresh.closedComplete());
            }
            RecordingView shown;
            fresh.showProgress(shown, 10000, c.bar, 10, c.bar);
            ASSERT_EQ(shown.bar(), c.bar);
            shown.answer = c.answer;
            fresh.close(shown);
            EXPECT_EQ(shown.dialogs.size(), c.asked ? 1u : 0u);
            if (c.asked) {
                EXPECT_EQ(shown.dialogs[0].text, TXT("软件正在更新，是否确认关闭？"));
                EXPECT_TRUE(shown.dialogs[0].question);
            }
            EXPECT_EQ(shown.closed, c.closed ? 1 : 0);
            EXPECT_EQ(fresh.closedComplete(), c.complete.value_or(before));
        }
    }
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
        offer(server, archive, publisher);
        RecordingView fresh;
        EXPECT_FALSE(checkAndClose(fresh));
        EXPECT_TRUE(fresh.started.empty());
        EXPECT_EQ(listTree(outside), std::set<std::string>{"target"});
        EXPECT_EQ(readAll(outside / "target"), "outside file");
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_EQ(readAll(oldExe), "the old build");
        EXPECT_NE(findText(fresh.lastNotes(), preparedReason(Prepared::CannotUnpack)), -1);
    }
}

// The window goes at once when closed while the build is still being checked: the thread
// checking it installs it, and the one that destroys the window does not wait for it.
TEST_F(Install, ACloseWhileTheBuildIsCheckedLeavesTheInstallToTheCheckingThread) {
    const TestPublisher publisher;
    const std::string archive = makeArchive({{"NewBuild", "#!/bin/sh\n"}});
    tarv::test::RecordingServer server;
    // Late, so that the window is closed while the signature is still on its way.
    offer(server, archive, publisher, std::chrono::milliseconds(1500));
    ASSERT_EQ(flow.check(), UpdateFlow::Checked::OpenWindow);

    RecordingView preparing, closing;
    bool ended = false;
    std::thread running([&] {
        try {
            flow.run(preparing);
        } catch (const ProcessEnded&) {
            ended = true;
        }
    });
    // The version file, the archive, then the signature's request: the download is complete.
    ASSERT_TRUE(server.waitForRequests(3, std::chrono::seconds(30)));
    flow.close(closing);
    EXPECT_EQ(closing.closed, 1);
    EXPECT_NO_THROW(flow.finish(closing));
    EXPECT_TRUE(closing.started.empty());
    running.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(preparing.started, std::vector<fs::path>{oldExe});
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_EQ(readAll(oldExe), "#!/bin/sh\n");
}

// The limits as shipped: a signed archive past one leaves the program's folder as it was
// and the notes say which limit it was.
TEST_F(Install, SignedArchivePastALimitChangesNothing) {
    const TestPublisher publisher;
    std::vector<Entry> many;
    for (std::size_t i = 0; i <= kMostEntries; ++i) many.push_back({"f" + std::to_string(i)});
    many.front() = {"NewBuild", "#!/bin/sh\n"};
    const std::vector<std::tuple<const char*, std::string, ExtractLimit>> archives = {
        {"a tebibyte declared", declaredTarEntry("NewBuild", 1ull << 40), ExtractLimit::EntrySize},
        {"a gibibyte build declared", declaredTarEntry("NewBuild", 1ull << 30), ExtractLimit::EntrySize},
        {"a bomb", makeArchive({{"NewBuild", "#!/bin/sh\n"}, {"zeros", std::string(4 << 20, '\0')}}, true),
         ExtractLimit::CompressionRatio},
        {"too many entries", makeArchive(many), ExtractLimit::EntryCount},
    };
    for (const auto& [what, archive, limit] : archives) {
        SCOPED_TRACE(what);
        tarv::test::RecordingServer server;
        offer(server, archive, publisher);
        RecordingView fresh;
        EXPECT_FALSE(checkAndClose(fresh));
        EXPECT_TRUE(fresh.started.empty());
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_EQ(readAll(oldExe), "the old build");
        const Text reason = preparedReason(Prepared::TooLarge, limit);
        EXPECT_NE(findText(fresh.lastNotes(), reason), -1) << toUtf8(fresh.lastNotes());
    }
    EXPECT_NE(preparedReason(Prepared::TooLarge, ExtractLimit::TotalSize),
              preparedReason(Prepared::TooLarge, ExtractLimit::EntrySize));
    EXPECT_NE(findText(preparedReason(Prepared::TooLarge, ExtractLimit::TotalSize), "512 MiB"), -1);
}

}  // namespace
}  // namespace tarv::update::test
