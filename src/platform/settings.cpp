#include "platform/settings.h"

#include <algorithm>

#include "net/pacer.h"

namespace tarv::platform {

net::Pacing pacingOf(const Settings& settings) {
    return {.intervalMs = std::max(0, settings.transferIntervalMs),
            .burst = std::max(1, settings.transferBurst),
            .adaptive = settings.transferAdaptive};
}

std::string hostOf(const std::string& base) {
    std::string rest = base;
    if (const auto scheme = rest.find("://"); scheme != std::string::npos) rest.erase(0, scheme + 3);
    if (const auto slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
    return rest;
}

}  // namespace tarv::platform
