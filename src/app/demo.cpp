#include "app/demo.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "drive/classic_endpoints.h"
#include "platform/settings.h"
#include "text/encoding.h"

#include "emulator.h"

namespace tarv::app {

namespace {

class EmulatorDemo final : public Demo {
  public:
    EmulatorDemo(std::unique_ptr<emulator::DriveEmulator> e, std::filesystem::path programPath)
        : emulator_(std::move(e)), programPath_(std::move(programPath)) {}
    std::string baseUrl() const override { return emulator_->baseUrl(); }
    std::filesystem::path updateProgramPath() const override { return programPath_; }
    void removeScratchFolder() override {
        std::error_code ignored;
        std::filesystem::remove_all(programPath_.parent_path(), ignored);
    }

  private:
    std::unique_ptr<emulator::DriveEmulator> emulator_;
    std::filesystem::path programPath_;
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

// The demo's update installs into a scratch folder: an install removes the program it
// replaces, and that must not be the build the developer is running. Its name carries this
// process's id, so a later demo can tell whether its owner is gone.
std::filesystem::path makeScratchFolder() {
    const std::filesystem::path folder = temporaryFolder();
    removeStaleScratchFolders(folder);
    std::string pattern =
        (folder / (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder for the demo update");
    return pattern;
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
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kScratchPrefix)) continue;
        const std::string rest = name.substr(kScratchPrefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        struct stat info {};
        // Only folders of this user, whose process is gone (kill says so without a signal).
        if (pid <= 0 || pid == ::getpid() || ::lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

std::unique_ptr<Demo> startDemo(platform::Settings& settings, std::string& error) {
    try {
        const nlohmann::json scenario = emulator::demoScenario();
        // The demo drive answers in the protocol the settings speak.
        emulator::Options options;
        options.profile = platform::usesCurrentProtocol(settings) ? "current" : "classic";
        auto running = emulator::DriveEmulator::start(scenario, options);
        const std::string base = running->baseUrl();
        settings.driveBase = base;
        settings.searchBase = base;
        settings.updateBase = base;
        settings.publisherKey = running->publisherPublicKey();
        settings.authorUk = firstUk(scenario);
        fillAuthor(settings, base, settings.authorUk);
        return std::make_unique<EmulatorDemo>(std::move(running), makeScratchFolder() / "tarvororav");
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

}  // namespace tarv::app
