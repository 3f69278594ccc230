#pragma once

namespace tarv::platform {
class QtUi;
struct Settings;
}  // namespace tarv::platform

namespace tarv::app {

struct Operations;

// Teaches ui.runModal to open the login, donation and update windows: each is built
// anew, registered for its Window, run modal and destroyed when it closes. The update
// window runs runUpdate once it exists and finishUpdate before it is destroyed.
void installWindows(platform::QtUi& ui, const Operations& ops, const platform::Settings& settings);

}  // namespace tarv::app
