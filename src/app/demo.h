#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace tarv::platform {
struct Settings;
}

namespace tarv::app {

// The drive emulator of --demo, running in this process until the process ends; its
// header stays out of the code that starts it.
class Demo {
  public:
    virtual ~Demo() = default;
    virtual std::string baseUrl() const = 0;
    // The program path for the update flow: a scratch folder's, so the demo's update
    // installs there instead of over the running program.
    virtual std::filesystem::path updateProgramPath() const = 0;
    // The update flow's cache folder, in the same scratch folder: the demo leaves nothing in
    // the user's cache either.
    virtual std::filesystem::path updateCacheFolder() const = 0;
    // Removes the scratch folder, as the demo ends (the process ends without destructors).
    virtual void removeScratchFolder() = 0;
};

// Scratch folders of earlier demos whose process has ended, in folder (the temporary
// directory): a demo's update starts its new build from its folder and ends, so nobody else
// removes it. A folder is named after the process that made it; live ones stay.
void removeStaleScratchFolders(const std::filesystem::path& folder);

// Starts the emulator with its demo scenario and points settings at it: the drive, the
// search site and the update site, the update publisher's key and the author's uk; the
// author's forum button and pages get demo values where the settings leave them empty, and
// a scratch folder is made for the update to install into. Null, with error set, when it
// cannot start.
std::unique_ptr<Demo> startDemo(platform::Settings& settings, std::string& error);

}  // namespace tarv::app
