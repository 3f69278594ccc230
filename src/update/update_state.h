#pragma once

#include <filesystem>

#include "text/text.h"

namespace tarv::update {

// The process-wide values of the update flow. Each read returns a copy; the
// check thread, the download thread and the GUI thread all touch them.
Text versionText();
void setVersionText(const Text& text);
Text updateName();
void setUpdateName(const Text& name);
int updateComplete();
void setUpdateComplete(int complete);

// The running executable by its full path, and its folder (no trailing slash).
// Read from /proc/self/exe unless a test has put another path in its place.
std::filesystem::path programPath();
std::filesystem::path programDirectory();
// Empty restores /proc/self/exe.
void setProgramPath(const std::filesystem::path& path);

}  // namespace tarv::update
