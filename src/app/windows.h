#pragma once

namespace tarv::platform {
class QtCookieStore;
class QtUi;
struct Settings;
}  // namespace tarv::platform

namespace tarv::app {

struct Operations;

// Teaches ui.runModal to open the login, donation and update windows: each is built
// anew, registered for its Window, run modal and destroyed when it closes. The update
// window runs runUpdate once it exists and finishUpdate before it is destroyed; the login
// window's browser shares its cookies with cookies, the program's store.
void installWindows(platform::QtUi& ui, const Operations& ops, const platform::Settings& settings,
                    platform::QtCookieStore& cookies);

}  // namespace tarv::app
