#include "app/demo.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "drive/classic_endpoints.h"
#include "platform/settings.h"
#include "text/encoding.h"
#include "update/update.h"

#include "emulator.h"

namespace tarv::app {

namespace {

// The scratch folder is laid out as an install prefix: the program in bin/, the update's
// downloads in cache/.
class EmulatorDemo final : public Demo {
  public:
    EmulatorDemo(std::unique_ptr<emulator::DriveEmulator> e, std::filesystem::path scratch)
        : emulator_(std::move(e)), scratch_(std::move(scratch)) {}
    std::string baseUrl() const override { return emulator_->baseUrl(); }
    std::filesystem::path updateProgramPath() const override { return scratch_ / "bin" / "tarvororav"; }
    std::filesystem::path updateCacheFolder() const override { return scratch_ / "cache"; }
    void removeScratchFolder() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }

  private:
    std::unique_ptr<emulator::DriveEmulator> emulator_;
    std::filesystem::path scratch_;
};

// The first public user of the scenario stands in for the author.
std::string firstUk(const nlohmann::json& scenario) {
    const auto users = scenario.find("users");
    if (users == scenario.end() || !users->is_array() || users->empty()) return {};
    const auto& uk = (*users)[0].value("uk", nlohmann::json());
    if (uk.is_string()) return uk.get<std::string>();
    if (uk.is_number_integer()) return std::to_string(uk.get<long long>());
    return {};
}

constexpr std::string_view kScratchPrefix = "tarvororav-demo-";

std::filesystem::path temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

// The demo's update installs into a scratch folder: an install writes the new build over the
// program it replaces, and that must not be the build the developer is running. Its name carries this
// process's id, so a later demo can tell whether its owner is gone.
std::filesystem::path makeScratchFolder() {
    const std::filesystem::path folder = temporaryFolder();
    removeStaleScratchFolders(folder);
    std::string pattern =
        (folder / (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder for the demo update");
    std::filesystem::path scratch = pattern;
    std::error_code error;
    if (!std::filesystem::create_directory(scratch / "bin", error)) {
        std::filesystem::remove_all(scratch, error);
        throw std::runtime_error("cannot create a scratch folder for the demo update");
    }
    return scratch;
}

// Fills what the user's settings leave empty, so the author's buttons lead somewhere.
void fillAuthor(platform::Settings& settings, const std::string& base, const std::string& uk) {
    auto fill = [](std::string& value, std::string demo) {
        if (value.empty()) value = std::move(demo);
    };
    fill(settings.forumCaption, "作者论坛（演示）：本地模拟网盘的分享主页");
    fill(settings.forumUrl, toUtf8(drive::classic::userShareHomePage(fromUtf8(base), fromUtf8(uk))));
    fill(settings.productUrl, base + "/");
}

}  // namespace

void removeStaleScratchFolders(const std::filesystem::path& folder) {
    update::removeFoldersOfEndedProcesses(folder, kScratchPrefix);
}

std::unique_ptr<Demo> startDemo(platform::Settings& settings, std::string& error) {
    try {
        const nlohmann::json scenario = emulator::demoScenario();
        // The demo drive answers in the protocol the settings speak; its profiles take the
        // protocols' names.
        emulator::Options options;
        options.profile = settings.driveProtocol;
        auto running = emulator::DriveEmulator::start(scenario, options);
        const std::string base = running->baseUrl();
        settings.driveBase = base;
        settings.searchBase = base;
        settings.updateBase = base;
        settings.publisherKey = running->publisherPublicKey();
        settings.authorUk = firstUk(scenario);
        // The emulator listens on this machine: no proxy of the environment stands between.
        if (settings.proxy.empty()) settings.proxy = "none";
        fillAuthor(settings, base, settings.authorUk);
        return std::make_unique<EmulatorDemo>(std::move(running), makeScratchFolder());
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace tarv::app
