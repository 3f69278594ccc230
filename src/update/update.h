#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "text/text.h"

namespace tarv::platform {
struct Services;
}

namespace tarv::update {

// 按钮6 of the main window: runs checkForUpdate on a thread of its own.
void startUpdateCheck(platform::Services& services);
// Fetches the version file; opens the update window (modal, returns when it has
// closed) when it announces another build, otherwise says "已经是最新版".
void checkForUpdate(platform::Services& services);
// The update window has been created (on a thread of its own): notes, download,
// signature check and unpacking.
void runUpdate(platform::Services& services);
// 按钮2 of the update window.
void closeUpdateWindow(platform::Services& services);
// The update window is about to be destroyed: installs a verified new build and
// ends the process when the window was closed after a complete download.
void finishUpdate(platform::Services& services);

// The archive's base name goes into file paths and command lines: no separator,
// colon, "..", double quote or control character.
bool isPlainName(const Text& name);

enum class Prepared { Ready, NoKey, NoSignature, BadSignature, CannotUnpack, NoExecutable };

struct PreparedUpdate {
    Prepared outcome = Prepared::NoKey;
    std::string detail;            // why unpacking stopped (UTF-8), for CannotUnpack
    std::filesystem::path folder;  // the fresh folder the archive went into
    std::filesystem::path executable;
    std::string digest;  // of the executable as unpacked from the verified bytes
};

// Checks the archive against the publisher's key and, only when the signature holds,
// unpacks it into a fresh folder inside programDirectory and finds the new build
// (the entry named `name` at the archive's top). Nothing is left behind unless Ready.
PreparedUpdate prepareUpdate(const Bytes& archive, const std::optional<Bytes>& signature,
                             const std::string& publisherKey, const std::filesystem::path& programDirectory,
                             const Text& name);

// The reason shown in the notes when an update is not installed; empty for Ready.
Text preparedReason(Prepared outcome);

}  // namespace tarv::update
