#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "emulator.h"
#include "net/network.h"
#include "net/web_request.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "update/update.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

using nlohmann::json;

class UpdateFlow : public ProgramFolder {
  protected:
    void startSite(const json& update) {
        emulator = emulator::DriveEmulator::start({{"update", update}});
        settings.updateBase = emulator->baseUrl();
        settings.publisherKey = emulator->publisherPublicKey();
    }

    bool requested(const std::string& prefix) const {
        for (const auto& r : emulator->log())
            if (r.target.rfind(prefix, 0) == 0) return true;
        return false;
    }

    Text notes() const { return view.lastNotes(); }

    // Waits for state another thread brings about; false after half a minute.
    template <typename Done>
    static bool waitFor(Done done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::unique_ptr<emulator::DriveEmulator> emulator;
};

json newBuild(const std::string& signature = "valid") {
    return {{"number", "3"},
            {"name", "NewBuild"},
            {"notes", "更快的转存<br>修正搜索"},
            {"signature", signature},
            {"files",
             {{{"name", "NewBuild"}, {"path", MARKER_PROGRAM}, {"executable", true}},
              {{"name", "docs/readme.txt"}, {"text", "read me"}}}}};
}

// Four kibibytes every 20 ms of a build padded to a mebibyte: the download takes seconds, so a
// window can close while it runs.
json slowBuild() {
    json build = newBuild();
    build["files"].push_back({{"name", "padding.bin"}, {"text", std::string(1 << 20, 'p')}});
    build["pieceSize"] = 4096;
    build["pieceDelayMs"] = 20;
    return build;
}

TEST(UpdateCacheFolder, FollowsTheXdgCacheHomeElseHome) {
    struct Case {
        const char *xdg, *home, *folder;
    };
    const Case cases[] = {
        {"/x/cache", "/home/u", "/x/cache/tarvororav"},
        {nullptr, "/home/u", "/home/u/.cache/tarvororav"},
        {"", "/home/u", "/home/u/.cache/tarvororav"},
        {"relative/cache", "/home/u", "/home/u/.cache/tarvororav"},
        {nullptr, nullptr, ""},
        {"", "relative", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + ", " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(cacheFolderFrom(c.xdg, c.home), fs::path(c.folder));
    }
}

TEST_F(UpdateFlow, UpdateNumberDecidesBetweenWindowAndMessage) {
    struct Case {
        const char* verText;
        bool window;
    };
    const Case cases[] = {
        {"检测更新[1]\r\n", true},  {"检测更新[3]\r\n", true}, {"检测更新[beta]\r\n", true},
        {"检测更新[2]\r\n", false}, {"检测更新[]\r\n", false}, {"更新说明[没有编号]\r\n", false},
    };
    startSite({{"number", "3"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verText);
        emulator->setUpdate({{"verText", c.verText}});
        RecordingView fresh;
        flow.checkForUpdate(fresh);
        EXPECT_EQ(flow.versionText(), fromUtf8(c.verText));
        if (c.window) {
            EXPECT_EQ(fresh.opened, 1);
            EXPECT_TRUE(fresh.dialogs.empty());
        } else {
            EXPECT_EQ(fresh.opened, 0);
            ASSERT_EQ(fresh.dialogs.size(), 1u);
            EXPECT_EQ(fresh.dialogs[0].text, TXT("已经是最新版"));
            EXPECT_FALSE(fresh.dialogs[0].question);
        }
    }
    EXPECT_EQ(emulator->log().size(), std::size(cases));
    EXPECT_EQ(emulator->log().front().target, "/ver.txt");
}

TEST_F(UpdateFlow, AVersionFileThatDidNotComeIsAFailureNotUpToDate) {
    startSite(newBuild());
    const net::Network quick({.limits = {2000, 1, 3000}});
    update::UpdateFlow quickFlow(settings, quick);
    struct Case {
        const char* fault;
        Text message;  // empty: the prefix and some words of the network's
    };
    const Case cases[] = {{"500", TXT("检测更新失败：HTTP 500")}, {"drop", ""}, {"stall", ""}};
    const Text& prefix = TXT("检测更新失败：");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        emulator->setFault("/ver.txt", c.fault);
        RecordingView fresh;
        quickFlow.checkForUpdate(fresh);
        EXPECT_EQ(fresh.opened, 0);
        ASSERT_EQ(fresh.dialogs.size(), 1u);
        if (c.message.empty()) {
            EXPECT_TRUE(fresh.dialogs[0].text.starts_with(prefix)) << toUtf8(fresh.dialogs[0].text);
            EXPECT_GT(fresh.dialogs[0].text.size(), prefix.size());
        } else {
            EXPECT_EQ(fresh.dialogs[0].text, c.message);
        }
        Text failure;
        EXPECT_EQ(quickFlow.check(&failure), update::UpdateFlow::Checked::Failed);
        EXPECT_FALSE(failure.empty());
    }
    // The site answers again: the newer build it names opens the window.
    emulator->setFault("/ver.txt", "");
    Text failure = "stale";
    EXPECT_EQ(quickFlow.check(&failure), update::UpdateFlow::Checked::OpenWindow);
    EXPECT_EQ(failure, "");
}

TEST_F(UpdateFlow, NoUpdateSiteSendsNothing) {
    startSite(newBuild());
    settings.updateBase.clear();
    flow.checkForUpdate(view);
    EXPECT_EQ(view.opened, 0);
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_EQ(view.dialogs[0].text, TXT("已经是最新版"));
    EXPECT_TRUE(emulator->log().empty());
}

TEST_F(UpdateFlow, OneUpdateWindowAtATime) {
    startSite(newBuild());
    std::optional<update::UpdateFlow::Checked> whileOpen;
    RecordingView second;
    view.onOpen = [&] {
        whileOpen = flow.check();
        flow.checkForUpdate(second);
    };
    flow.checkForUpdate(view);
    EXPECT_EQ(whileOpen, update::UpdateFlow::Checked::WindowOpen);
    EXPECT_EQ(second.opened, 0);
    EXPECT_TRUE(second.dialogs.empty());
    // Only the check that opened the window asked for the version file.
    EXPECT_EQ(emulator->log().size(), 1u);
    // Once it has closed, the next check opens one again.
    view.onOpen = nullptr;
    EXPECT_EQ(flow.check(), update::UpdateFlow::Checked::OpenWindow);
    flow.checkForUpdate(view);
    EXPECT_EQ(view.opened, 2);
}

TEST_F(UpdateFlow, SignedBuildReplacesTheProgramUnderItsNameAndIsStarted) {
    startSite(newBuild());
    ASSERT_TRUE(checkAndClose());

    EXPECT_EQ(notes(), fromUtf8("更快的转存\r\n修正搜索"));
    EXPECT_EQ(flow.updateName(), "NewBuild");
    EXPECT_TRUE(flow.closedComplete());
    // Nothing was lost by ending the program, so nothing was asked.
    EXPECT_TRUE(view.dialogs.empty());
    ASSERT_EQ(view.started, std::vector<fs::path>{oldExe});
    // The new build under the old one's name, and nothing else: the archive and the folder it
    // was unpacked into were never here, and are gone from the cache too.
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_EQ(readAll(oldExe), readAll(MARKER_PROGRAM));
    EXPECT_EQ(cacheTree(), std::set<std::string>{});

    // The view only records the start; run what it was asked to start.
    ASSERT_EQ(std::system(("'" + oldExe.string() + "'").c_str()), 0);
    EXPECT_EQ(readAll(dir / "marker.txt"), "started tarvororav\n");
    EXPECT_TRUE(requested("/download/NewBuild.rar.sig"));
}

// An install as `cmake --install` makes it: bin/tarvororav, which desktop entries and users
// start by that name, whatever the build inside the archive is called.
TEST_F(UpdateFlow, AnInstallPrefixKeepsItsProgramsNameAndNothingElseGoesIntoBin) {
    const fs::path prefix = root / "prefix";
    const fs::path bin = prefix / "bin";
    const fs::path program = bin / "tarvororav";
    fs::create_directories(bin);
    writeAll(program, "#!/bin/sh\necho old\n");
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    flow.setProgramPath(program);
    EXPECT_EQ(flow.cacheDirectory(), cache);
    startSite(newBuild());

    // Just before the program would end, everything so far happened in the cache folder.
    std::set<std::string> binBefore, cacheBefore;
    view.onEndQuestion = [&] {
        binBefore = listTree(bin);
        cacheBefore = cacheTree();
        return true;
    };
    ASSERT_TRUE(checkAndClose());
    EXPECT_EQ(binBefore, std::set<std::string>{"tarvororav"});
    const std::string download = "download-" + std::to_string(::getpid()) + "-";
    int archives = 0, builds = 0;
    for (const std::string& name : cacheBefore) {
        EXPECT_TRUE(name.starts_with(download)) << name;
        archives += name.ends_with("/NewBuild.rar");
        builds += name.find("/NewBuild.update-") != std::string::npos && name.ends_with("/NewBuild");
    }
    EXPECT_EQ(archives, 1);
    EXPECT_EQ(builds, 1);

    EXPECT_EQ(view.started, std::vector<fs::path>{program});
    EXPECT_EQ(listTree(prefix), (std::set<std::string>{"bin", "bin/tarvororav"}));
    EXPECT_EQ(readAll(program), readAll(MARKER_PROGRAM));
    EXPECT_EQ(fs::status(program).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(cacheTree(), std::set<std::string>{});
    ASSERT_EQ(std::system(("'" + program.string() + "'").c_str()), 0);
    EXPECT_EQ(readAll(bin / "marker.txt"), "started tarvororav\n");
}

// Escape, the close box or a confirmed close button before the build is ready: the download
// stops, its files go, nothing is installed. Each case follows a refused build whose window
// closed after its complete download: that close belongs to that window alone.
TEST_F(UpdateFlow, ClosingTheWindowBeforeItsBuildIsReadyCancelsTheUpdate) {
    enum class When { BeforeTheAnswer, MidDownload, WhileTheSignatureComes };
    struct Case {
        const char* what;
        When when;
        bool closeButton;
    };
    const Case cases[] = {
        {"Escape before the archive answers", When::BeforeTheAnswer, false},
        {"Escape mid-download", When::MidDownload, false},
        {"the close button mid-download, confirmed", When::MidDownload, true},
        {"the close box while the signature comes", When::WhileTheSignatureComes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startSite(newBuild("wrong"));
        RecordingView refused;
        ASSERT_FALSE(checkAndClose(refused));
        ASSERT_TRUE(flow.closedComplete());

        emulator->setUpdate(c.when == When::MidDownload ? slowBuild() : newBuild());
        if (c.when == When::BeforeTheAnswer) emulator->setFault("/download/NewBuild.rar", "stall");
        if (c.when == When::WhileTheSignatureComes) emulator->setFault("/download/NewBuild.rar.sig", "stall");
        emulator->clearLog();
        RecordingView running, closing;
        std::atomic<bool> progressed = false;
        running.onDownload = [&](const DownloadFigures&) { progressed = true; };
        bool ended = false;
        closing.onOpen = [&] {
            std::thread downloading([&] {
                try {
                    flow.run(running);
                } catch (const ProcessEnded&) {
                    ended = true;
                }
            });
            switch (c.when) {
                case When::BeforeTheAnswer:
                    EXPECT_TRUE(waitFor([&] { return requested("/download/NewBuild.rar"); }));
                    break;
                case When::MidDownload:
                    EXPECT_TRUE(waitFor([&] { return progressed.load(); }));
                    break;
                case When::WhileTheSignatureComes:
                    EXPECT_TRUE(waitFor([&] { return requested("/download/NewBuild.rar.sig"); }));
                    break;
            }
            EXPECT_FALSE(flow.closedComplete());
            if (c.closeButton) flow.close(closing);
            flow.finish(closing);
            downloading.join();
        };
        flow.checkForUpdate(closing);

        EXPECT_FALSE(ended);
        EXPECT_TRUE(running.started.empty());
        EXPECT_TRUE(closing.started.empty());
        // A cancel is nothing to report.
        EXPECT_TRUE(running.dialogs.empty());
        EXPECT_EQ(closing.dialogs.size(), c.closeButton ? 1u : 0u);
        EXPECT_FALSE(flow.closedComplete());
        EXPECT_FALSE(flow.downloading());
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_EQ(readAll(oldExe), "the old build");
        EXPECT_EQ(cacheTree(), std::set<std::string>{});
        if (c.when == When::MidDownload) {
            EXPECT_LT(running.bar(), 10000);
            EXPECT_FALSE(requested("/download/NewBuild.rar.sig"));
        }
    }
}

// The view says ending the program now would cut work short and the user says not now: the
// build waits, and goes in when the program ends, without being started again.
TEST_F(UpdateFlow, AnInstallPutOffGoesInWhenTheProgramEnds) {
    startSite(newBuild());
    view.onEndQuestion = [] { return false; };
    EXPECT_FALSE(checkAndClose());
    EXPECT_EQ(view.endQuestions, 1);
    EXPECT_TRUE(view.started.empty());
    EXPECT_EQ(readAll(oldExe), "the old build");
    EXPECT_TRUE(flow.installWaiting());
    EXPECT_FALSE(cacheTree().empty());

    RecordingView ending;
    EXPECT_NO_THROW(flow.installOnExit(ending));
    EXPECT_EQ(ending.endQuestions, 0);
    EXPECT_TRUE(ending.started.empty());
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_EQ(readAll(oldExe), readAll(MARKER_PROGRAM));
    EXPECT_EQ(cacheTree(), std::set<std::string>{});
    EXPECT_FALSE(flow.installWaiting());
    // Once in, it is not installed twice.
    flow.installOnExit(ending);
    EXPECT_TRUE(ending.started.empty());
}

TEST_F(UpdateFlow, ANewWindowDropsAnInstallPutOff) {
    startSite(newBuild());
    view.onEndQuestion = [] { return false; };
    EXPECT_FALSE(checkAndClose());
    ASSERT_TRUE(flow.installWaiting());
    RecordingView next;
    next.onOpen = [&] {
        EXPECT_FALSE(flow.installWaiting());
        EXPECT_EQ(cacheTree(), std::set<std::string>{});
    };
    flow.checkForUpdate(next);
    flow.installOnExit(next);
    EXPECT_TRUE(next.started.empty());
    EXPECT_EQ(readAll(oldExe), "the old build");
}

TEST_F(UpdateFlow, ANewBuildThatCannotStartGivesTheOldOneBack) {
    startSite(newBuild());
    view.starts = false;
    EXPECT_FALSE(checkAndClose());
    EXPECT_EQ(view.started, std::vector<fs::path>{oldExe});
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_EQ(readAll(oldExe), "the old build");
    EXPECT_EQ(cacheTree(), std::set<std::string>{});
}

TEST_F(UpdateFlow, BuildWithoutValidSignatureIsNeitherUnpackedNorInstalled) {
    struct Case {
        const char* signature;
        bool withKey;
        Prepared reason;
    };
    const Case cases[] = {
        {"wrong", true, Prepared::BadSignature},
        {"foreign", true, Prepared::BadSignature},
        {"missing", true, Prepared::NoSignature},
        {"valid", false, Prepared::NoKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signature) + (c.withKey ? "" : ", no key"));
        startSite(newBuild(c.signature));
        if (!c.withKey) settings.publisherKey.clear();
        RecordingView fresh;
        EXPECT_FALSE(checkAndClose(fresh));
        // The download completed, so the window closed without asking...
        EXPECT_EQ(fresh.bar(), 10000);
        EXPECT_TRUE(fresh.dialogs.empty());
        EXPECT_TRUE(flow.closedComplete());
        // ...but the program's folder holds what it held before, the download gone too.
        EXPECT_TRUE(fresh.started.empty());
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_EQ(readAll(oldExe), "the old build");
        EXPECT_EQ(cacheTree(), std::set<std::string>{});
        const Text shown = fresh.lastNotes();
        EXPECT_NE(findText(shown, preparedReason(c.reason)), -1) << toUtf8(shown);
    }
}

TEST_F(UpdateFlow, AlteredBuildAfterUnpackingIsNotInstalled) {
    startSite(newBuild());
    int altered = 0;
    view.onOpen = [&] {
        flow.run(view);
        for (const auto& entry : fs::recursive_directory_iterator(cache))
            if (entry.path().filename() == "NewBuild") {
                writeAll(entry.path(), "#!/bin/sh\n");
                ++altered;
            }
        flow.close(view);
        flow.finish(view);
    };
    EXPECT_NO_THROW(flow.checkForUpdate(view));
    EXPECT_EQ(altered, 1);
    EXPECT_TRUE(view.started.empty());
    EXPECT_EQ(readAll(oldExe), "the old build");
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_EQ(cacheTree(), std::set<std::string>{});
}

TEST_F(UpdateFlow, NotesAndNameComeFromTheVersionFile) {
    startSite(
        {{"number", "3"},
         {"name", "NewBuild"},
         {"files", {{{"name", "NewBuild"}, {"text", "x"}}}},
         {"verText",
          "旧版见 {base}/download/Early.rar\r\n检测更新[3]\r\n下载地址[{base}/download/NewBuild.rar]\r\n"
          "更新说明[第一行<br>第二行<br>第三行]\r\n"}});
    EXPECT_FALSE(checkAndClose());
    EXPECT_EQ(flow.updateName(), "Early");
    EXPECT_EQ(view.notes.at(0), fromUtf8("第一行\r\n第二行\r\n第三行"));
    // The download address is the field's, the file name the first "/download/" one's.
    EXPECT_TRUE(requested("/download/NewBuild.rar"));
    // A signed archive without a build of that name installs nothing and leaves nothing.
    EXPECT_NE(findText(notes(), preparedReason(Prepared::NoExecutable)), -1);
    EXPECT_TRUE(view.started.empty());
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
}

TEST_F(UpdateFlow, NameThatIsNotPlainStopsBeforeTheDownload) {
    for (const char* name :
         {"sub/NewBuild", "..NewBuild", "New\\Build", "C:NewBuild", "New\"Build", "New\tBuild"}) {
        SCOPED_TRACE(name);
        startSite({{"verText", std::string("检测更新[3]\r\n下载地址[{base}/download/") + name +
                                   ".rar]\r\n更新说明[说明]\r\n"}});
        RecordingView fresh;
        fresh.onOpen = [&] { flow.run(fresh); };
        flow.checkForUpdate(fresh);
        EXPECT_EQ(fresh.lastNotes(), fromUtf8("说明"));
        EXPECT_FALSE(requested("/download/"));
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_TRUE(fresh.dialogs.empty());
    }
    EXPECT_TRUE(isPlainName(fromUtf8("新版本 2.0")));
}

// A package install lives in a folder the user cannot write to: the window says so and
// nothing is downloaded. /proc takes no files even from root, for whom permission bits
// do not count.
TEST_F(UpdateFlow, ProgramFolderThatTakesNoFilesStopsBeforeTheDownload) {
    startSite(newBuild());
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<fs::path> programs{fs::path("/proc/tarvororav")};
    if (!canCreateFilesIn(dir)) programs.push_back(oldExe);  // root writes anywhere on disk
    for (const fs::path& program : programs) {
        SCOPED_TRACE(program.string());
        flow.setProgramPath(program);
        RecordingView fresh;
        fresh.onOpen = [&] { flow.run(fresh); };
        flow.checkForUpdate(fresh);
        EXPECT_EQ(fresh.lastNotes(), fromUtf8("更快的转存\r\n修正搜索\r\n\r\n") +
                                         folderNotWritableReason(program.parent_path()));
        EXPECT_NE(findText(fresh.lastNotes(), fromUtf8(program.parent_path().string())), -1);
        EXPECT_FALSE(requested("/download/"));
        EXPECT_TRUE(fresh.started.empty());
        EXPECT_TRUE(fresh.dialogs.empty());
    }
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_FALSE(fs::exists(cache));
    // Once the folder takes files again the same build installs.
    flow.setProgramPath(oldExe);
    ASSERT_TRUE(checkAndClose());
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_EQ(readAll(oldExe), readAll(MARKER_PROGRAM));
}

// The cache folder cannot be made (its place is a file): the window says so, and nothing is
// downloaded or installed.
TEST_F(UpdateFlow, ACacheFolderThatCannotBeMadeStopsBeforeTheDownload) {
    startSite(newBuild());
    writeAll(root / "a-file", "not a folder");
    flow.setCacheDirectory(root / "a-file" / "tarvororav");
    view.onOpen = [&] { flow.run(view); };
    flow.checkForUpdate(view);
    EXPECT_EQ(notes(), fromUtf8("更快的转存\r\n修正搜索\r\n\r\n") +
                           cacheNotWritableReason(root / "a-file" / "tarvororav"));
    EXPECT_FALSE(requested("/download/"));
    EXPECT_FALSE(flow.downloading());
    EXPECT_TRUE(view.dialogs.empty());
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
    EXPECT_EQ(readAll(oldExe), "the old build");
    // Once there is a cache folder again, the next window downloads.
    flow.setCacheDirectory({});
    ASSERT_TRUE(checkAndClose());
    EXPECT_EQ(readAll(oldExe), readAll(MARKER_PROGRAM));
}

TEST_F(UpdateFlow, EveryWindowStartsWithAnEmptyBar) {
    startSite(newBuild("wrong"));
    EXPECT_FALSE(checkAndClose());
    ASSERT_EQ(view.bar(), 10000);
    EXPECT_TRUE(view.dialogs.empty());
    // The next window never downloads, so its close button has to ask.
    emulator->setUpdate({{"verText", "检测更新[3]\r\n下载地址[{base}/download/sub/New.rar]\r\n"}});
    RecordingView next;
    next.onOpen = [&] {
        flow.run(next);
        flow.close(next);
    };
    flow.checkForUpdate(next);
    ASSERT_EQ(next.dialogs.size(), 1u);
    EXPECT_TRUE(next.dialogs[0].question);
    EXPECT_FALSE(flow.closedComplete());
}

TEST_F(UpdateFlow, MissingDownloadFieldFailsTheDownloadAndInstallsNothing) {
    startSite({{"verText", "检测更新[3]\r\n更新说明[说明]\r\n"}});
    EXPECT_FALSE(checkAndClose());
    const auto& dialogs = view.dialogs;
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].text, TXT("不能打开该URL!"));
    EXPECT_FALSE(dialogs[0].question);
    // The bar never moved, so closing asked first (and the default answer is OK).
    EXPECT_EQ(dialogs[1].text, TXT("软件正在更新，是否确认关闭？"));
    EXPECT_TRUE(dialogs[1].question);
    EXPECT_FALSE(flow.closedComplete());
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
}

TEST_F(UpdateFlow, ArchiveWithoutContentLengthIsNeverInstalled) {
    json update = newBuild();
    update["chunked"] = true;
    startSite(update);
    EXPECT_FALSE(checkAndClose());
    EXPECT_EQ(view.bar(), 0);
    ASSERT_EQ(view.dialogs.size(), 1u);
    EXPECT_TRUE(view.dialogs[0].question);
    EXPECT_EQ(view.dialogs[0].text, TXT("软件正在更新，是否确认关闭？"));
    EXPECT_TRUE(view.started.empty());
    EXPECT_TRUE(fs::exists(oldExe));
}

}  // namespace
}  // namespace tarv::update::test
