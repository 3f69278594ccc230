#include "app/demo.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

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

// The demo's update installs into a scratch folder: an install removes the program it
// replaces, and that must not be the build the developer is running.
std::filesystem::path makeScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/tarvororav-demo-XXXXXX";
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

std::unique_ptr<Demo> startDemo(platform::Settings& settings, std::string& error) {
    try {
        const nlohmann::json scenario = emulator::demoScenario();
        auto running = emulator::DriveEmulator::start(scenario);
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
