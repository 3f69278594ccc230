#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "emulator.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "update/update.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

using nlohmann::json;
using platform::Window;
using tarv::testing::ProcessExit;

// The update window's life as the shell runs it: created → runUpdate, then 按钮2,
// and the destroy event when the window did close.
class UpdateFlow : public ProgramFolder {
  protected:
    void startSite(const json& update) {
        emulator = emulator::DriveEmulator::start({{"update", update}});
        settings.updateBase = emulator->baseUrl();
        settings.publisherKey = emulator->publisherPublicKey();
    }

    // Clicks 检测最新; true when the process would have ended after the install.
    bool checkAndClose() {
        ui.onModal = [this](Window) {
            runUpdate(services);
            closeUpdateWindow(services);
            if (!ui.closedWindows().empty()) finishUpdate(services);
        };
        try {
            checkForUpdate(services);
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.code, 0);
            return true;
        }
        return false;
    }

    bool requested(const std::string& prefix) const {
        for (const auto& r : emulator->log())
            if (r.target.rfind(prefix, 0) == 0) return true;
        return false;
    }

    Text notes() { return ui.text(Window::Update, "编辑框1"); }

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
        testing::FakeUi fresh;
        platform::Services s{fresh, cookies, settings};
        checkForUpdate(s);
        EXPECT_EQ(versionText(), fromUtf8(c.verText));
        if (c.window) {
            EXPECT_EQ(fresh.modals(), std::vector{Window::Update});
            EXPECT_TRUE(fresh.messages().empty());
        } else {
            EXPECT_TRUE(fresh.modals().empty());
            ASSERT_EQ(fresh.messages().size(), 1u);
            EXPECT_EQ(fresh.messages()[0].text, TXT("已经是最新版"));
            EXPECT_EQ(fresh.messages()[0].flags, platform::mb::Ok);
        }
    }
    EXPECT_EQ(emulator->log().size(), std::size(cases));
    EXPECT_EQ(emulator->log().front().target, "/ver.txt");
}

TEST_F(UpdateFlow, NoUpdateSiteSendsNothing) {
    startSite(newBuild());
    settings.updateBase.clear();
    checkForUpdate(services);
    EXPECT_TRUE(ui.modals().empty());
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, TXT("已经是最新版"));
    EXPECT_TRUE(emulator->log().empty());
}

TEST_F(UpdateFlow, SignedBuildIsInstalledStartedAndTheOldOneRemoved) {
    startSite(newBuild());
    ASSERT_TRUE(checkAndClose());

    EXPECT_EQ(notes(), fromUtf8("更快的转存\r\n修正搜索"));
    EXPECT_EQ(updateName(), "NewBuild");
    EXPECT_EQ(updateComplete(), 1);
    const fs::path installed = dir / "NewBuild";
    ASSERT_EQ(ui.startedPrograms().size(), 1u);
    EXPECT_EQ(ui.startedPrograms()[0].first, installed.string());
    EXPECT_TRUE(ui.startedPrograms()[0].second.empty());
    // Nothing but the new build is left: archive, old executable and the folder
    // it was unpacked into are gone.
    EXPECT_EQ(listTree(dir), std::set<std::string>{"NewBuild"});
    EXPECT_EQ(readAll(installed), readAll(MARKER_PROGRAM));

    // FakeUi only records the start; run what it was asked to start.
    ASSERT_EQ(std::system(("'" + installed.string() + "'").c_str()), 0);
    EXPECT_EQ(readAll(dir / "marker.txt"), "started NewBuild\n");
    EXPECT_TRUE(requested("/download/NewBuild.rar.sig"));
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
        testing::FakeUi fresh;
        platform::Services s{fresh, cookies, settings};
        fresh.onModal = [&](Window) {
            runUpdate(s);
            closeUpdateWindow(s);
            finishUpdate(s);
        };
        EXPECT_NO_THROW(checkForUpdate(s));
        // The download completed, so the window closed without asking...
        EXPECT_EQ(fresh.value(Window::Update, "进度条1"), 10000);
        EXPECT_TRUE(fresh.messages().empty());
        EXPECT_EQ(updateComplete(), 1);
        // ...but only the downloaded archive lies beside the old program.
        EXPECT_TRUE(fresh.startedPrograms().empty());
        EXPECT_EQ(listTree(dir), (std::set<std::string>{"NewBuild.rar", "tarvororav"}));
        EXPECT_EQ(readAll(oldExe), "the old build");
        const Text shown = fresh.text(Window::Update, "编辑框1");
        EXPECT_NE(findText(shown, preparedReason(c.reason)), -1) << toUtf8(shown);
        fs::remove(dir / "NewBuild.rar");
        setUpdateComplete(0);
    }
}

TEST_F(UpdateFlow, AlteredBuildAfterUnpackingIsNotInstalled) {
    startSite(newBuild());
    ui.onModal = [this](Window) {
        runUpdate(services);
        for (const auto& entry : fs::directory_iterator(dir))
            if (fs::exists(entry.path() / "NewBuild")) writeAll(entry.path() / "NewBuild", "#!/bin/sh\n");
        closeUpdateWindow(services);
        finishUpdate(services);
    };
    EXPECT_NO_THROW(checkForUpdate(services));
    EXPECT_TRUE(ui.startedPrograms().empty());
    EXPECT_TRUE(fs::exists(oldExe));
    EXPECT_FALSE(fs::exists(dir / "NewBuild"));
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
    EXPECT_EQ(updateName(), "Early");
    EXPECT_EQ(ui.textLog().at(0).second, fromUtf8("第一行\r\n第二行\r\n第三行"));
    // The download address is the field's, the file name the first "/download/" one's.
    EXPECT_TRUE(requested("/download/NewBuild.rar"));
    EXPECT_TRUE(fs::exists(dir / "Early.rar"));
    // A signed archive without a build of that name installs nothing.
    EXPECT_NE(findText(notes(), preparedReason(Prepared::NoExecutable)), -1);
    EXPECT_TRUE(ui.startedPrograms().empty());
}

TEST_F(UpdateFlow, NameThatIsNotPlainStopsBeforeTheDownload) {
    for (const char* name :
         {"sub/NewBuild", "..NewBuild", "New\\Build", "C:NewBuild", "New\"Build", "New\tBuild"}) {
        SCOPED_TRACE(name);
        startSite({{"verText", std::string("检测更新[3]\r\n下载地址[{base}/download/") + name +
                                   ".rar]\r\n更新说明[说明]\r\n"}});
        testing::FakeUi fresh;
        platform::Services s{fresh, cookies, settings};
        fresh.onModal = [&](Window) { runUpdate(s); };
        checkForUpdate(s);
        EXPECT_EQ(fresh.text(Window::Update, "编辑框1"), fromUtf8("说明"));
        EXPECT_FALSE(requested("/download/"));
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_TRUE(fresh.messages().empty());
    }
    EXPECT_TRUE(isPlainName(fromUtf8("新版本 2.0")));
}

TEST_F(UpdateFlow, MissingDownloadFieldFailsTheDownloadAndInstallsNothing) {
    startSite({{"verText", "检测更新[3]\r\n更新说明[说明]\r\n"}});
    EXPECT_FALSE(checkAndClose());
    const auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, TXT("不能打开该URL!"));
    // The bar never moved, so closing asked first (and the default answer is OK).
    EXPECT_EQ(messages[1].text, TXT("软件正在更新，是否确认关闭？"));
    EXPECT_EQ(updateComplete(), 0);
    EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
}

TEST_F(UpdateFlow, ArchiveWithoutContentLengthIsNeverInstalled) {
    json update = newBuild();
    update["chunked"] = true;
    startSite(update);
    EXPECT_FALSE(checkAndClose());
    EXPECT_EQ(ui.value(Window::Update, "进度条1"), 0);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].caption, TXT("询问"));
    EXPECT_TRUE(ui.startedPrograms().empty());
    EXPECT_TRUE(fs::exists(oldExe));
}

}  // namespace
}  // namespace tarv::update::test
