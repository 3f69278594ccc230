#pragma once

#include "platform/settings.h"

namespace tarv::net {
class CookieStore;
}

namespace tarv::platform {

class Ui;

// What every operation of the core is handed: the screen, the browser's cookie
// store and the settings. Lives as long as the process.
struct Services {
    Ui& ui;
    net::CookieStore& cookies;
    const Settings& settings;
};

}  // namespace tarv::platform
