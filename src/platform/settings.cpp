#include "platform/settings.h"

namespace tarv::platform {

std::string hostOf(const std::string& base) {
    std::string rest = base;
    if (const auto scheme = rest.find("://"); scheme != std::string::npos) rest.erase(0, scheme + 3);
    if (const auto slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
    return rest;
}

}  // namespace tarv::platform
