#include "app/demo.h"

#include <exception>

#include "platform/settings.h"

#ifdef TARV_HAVE_EMULATOR
#include "emulator.h"
#endif

namespace tarv::app {

#ifdef TARV_HAVE_EMULATOR

namespace {

class EmulatorDemo final : public Demo {
  public:
    explicit EmulatorDemo(std::unique_ptr<emulator::DriveEmulator> e) : emulator_(std::move(e)) {}
    std::string baseUrl() const override { return emulator_->baseUrl(); }

  private:
    std::unique_ptr<emulator::DriveEmulator> emulator_;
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
        return std::make_unique<EmulatorDemo>(std::move(running));
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

#else

std::unique_ptr<Demo> startDemo(platform::Settings&, std::string& error) {
    error = "this build has no drive emulator";
    return nullptr;
}

#endif

}  // namespace tarv::app
