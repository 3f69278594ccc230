// The demo's scratch folders: its own goes when it ends, an earlier demo's once its process
// has gone.
#include "app/demo.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/context.h"
#include "net/network.h"
#include "net/web_request.h"
#include "platform/settings.h"
#include "support/fake_ui.h"
#include "support/no_cookies.h"

namespace tarv::app {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(DemoScratchFolders, OnlyThoseOfEndedDemosAreRemoved) {
    std::string pattern = (fs::temp_directory_path() / "tarv-demo-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path tmp = pattern;
    const std::string ended = "tarvororav-demo-" + std::to_string(endedProcess()) + "-a1b2c3";
    const std::string live = "tarvororav-demo-" + std::to_string(::getpid()) + "-d4e5f6";
    for (const std::string& name : {ended, live, std::string("tarvororav-demo-x1-abc"),
                                    std::string("tarvororav-demo-abcdef"), std::string("elsewhere")}) {
        fs::create_directories(tmp / name);
        std::ofstream(tmp / name / "tarvororav") << "a build";
    }
    std::ofstream(tmp / ("tarvororav-demo-" + std::to_string(endedProcess()) + "-file")) << "not a folder";

    removeStaleScratchFolders(tmp);
    EXPECT_FALSE(fs::exists(tmp / ended));
    for (const char* kept : {"tarvororav-demo-x1-abc", "tarvororav-demo-abcdef", "elsewhere"})
        EXPECT_TRUE(fs::exists(tmp / kept)) << kept;
    EXPECT_TRUE(fs::exists(tmp / live / "tarvororav"));
    fs::remove_all(tmp);
}

TEST(DemoScratchFolders, TheDemosOwnGoesWhenItEnds) {
    platform::Settings settings;
    std::string error;
    auto demo = startDemo(settings, error);
    ASSERT_TRUE(demo) << error;
    // Laid out as an install prefix: the program in bin/, the update's cache beside it.
    const fs::path bin = demo->updateProgramPath().parent_path();
    const fs::path folder = bin.parent_path();
    EXPECT_EQ(demo->updateProgramPath().filename(), "tarvororav");
    EXPECT_EQ(bin.filename(), "bin");
    ASSERT_TRUE(fs::is_directory(bin));
    EXPECT_EQ(demo->updateCacheFolder().parent_path(), folder);
    EXPECT_NE(folder.filename().string().find(std::to_string(::getpid())), std::string::npos);
    EXPECT_TRUE(folder.string().starts_with(fs::temp_directory_path().string()));
    demo->removeScratchFolder();
    EXPECT_FALSE(fs::exists(folder));
}

TEST(Demo, TheDemoDriveAnswersInTheProtocolTheSettingsSpeak) {
    for (const char* protocol : {"classic", "current"}) {
        platform::Settings settings;
        settings.driveProtocol = protocol;
        std::string error;
        auto demo = startDemo(settings, error);
        ASSERT_TRUE(demo) << error;
        net::RequestResult result;
        net::RequestOptions options;
        options.result = &result;
        const Bytes answer = net::webRequest(settings.driveBase + "/share/taskquery?taskid=1", options);
        // Only today's drive knows the task query; signed out, it answers -6.
        if (std::string(protocol) == "current")
            EXPECT_NE(answer.find("\"errno\":-6"), std::string::npos) << answer;
        else
            EXPECT_EQ(result.status, 404);
        demo->removeScratchFolder();
    }
}

// The emulator listens on this machine: a proxy of the environment (here one that nothing
// answers) does not stand between, while one the user named is kept.
TEST(Demo, TheDemoGoesDirectWhateverTheEnvironmentsProxy) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): earlier tests joined their threads
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    platform::Settings settings;
    std::string error;
    auto demo = startDemo(settings, error);
    ASSERT_TRUE(demo) << error;
    EXPECT_EQ(settings.proxy, "none");
    {
        // As start-up builds it after the demo: the program's network takes the demo's choice.
        tarv::testing::FakeUi ui;
        tarv::testing::NoCookies cookies;
        const Context context(ui, cookies, settings);
        EXPECT_EQ(context.network.proxy(), "none");
        net::RequestResult result;
        net::RequestOptions options;
        options.result = &result;
        options.network = &context.network;
        net::webRequest(settings.driveBase + "/share/taskquery?taskid=1", options);
        EXPECT_EQ(result.status, 404) << result.error;
    }
    demo->removeScratchFolder();
    ::unsetenv("http_proxy");  // NOLINT(concurrency-mt-unsafe): as above

    platform::Settings named;
    named.proxy = "socks5h://127.0.0.1:1080";
    auto second = startDemo(named, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(named.proxy, "socks5h://127.0.0.1:1080");
    second->removeScratchFolder();
}

}  // namespace
}  // namespace tarv::app
