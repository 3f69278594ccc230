#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"
#include "update/extract.h"

namespace tarv::update {

// The archive's base name goes into file paths and command lines: no separator,
// colon, "..", double quote or control character.
bool isPlainName(const Text& name);

enum class Prepared { Ready, NoKey, NoSignature, BadSignature, CannotUnpack, TooLarge, NoExecutable };

struct PreparedUpdate {
    Prepared outcome = Prepared::NoKey;
    std::string detail;  // why unpacking stopped (UTF-8), for CannotUnpack and TooLarge
    ExtractLimit exceeded = ExtractLimit::None;  // for TooLarge
    std::filesystem::path folder;                // the fresh folder the archive went into
    std::filesystem::path executable;
    std::string digest;  // of the executable as unpacked from the verified bytes
};

// Checks the archive against the publisher's key and, only when the signature holds,
// unpacks it into a fresh folder inside workFolder and finds the new build (the entry
// named `name` at the archive's top). Nothing is left behind unless Ready.
PreparedUpdate prepareUpdate(const Bytes& archive, const std::optional<Bytes>& signature,
                             const std::string& publisherKey, const std::filesystem::path& workFolder,
                             const Text& name);

// The reason shown in the notes when an update is not installed; empty for Ready. For
// TooLarge it names the limit.
Text preparedReason(Prepared outcome, ExtractLimit exceeded = ExtractLimit::None);

// The bytes of a file; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);
// A regular file itself, not a link to one.
bool isRegularFile(const std::filesystem::path& path);
// Whether this process can create files in folder, found by creating one and removing it:
// the permission bits alone say nothing for root, a read-only mount or an ACL.
bool canCreateFilesIn(const std::filesystem::path& folder);
// The update window's notes when the program's folder takes no new files.
Text folderNotWritableReason(const std::filesystem::path& folder);

// Where downloads are kept and unpacked: $XDG_CACHE_HOME/tarvororav, else
// ~/.cache/tarvororav (a relative XDG_CACHE_HOME counts as unset); empty when neither
// names an absolute folder.
std::filesystem::path cacheFolderFrom(const char* xdgCacheHome, const char* home);
// A fresh folder of one download inside cache (made, for this user only, when missing),
// named after this process; empty when it cannot be made. Folders that earlier downloads
// left behind when their process ended go first.
std::filesystem::path makeDownloadFolder(const std::filesystem::path& cache);
// The update window's notes when no download folder can be made.
Text cacheNotWritableReason(const std::filesystem::path& cache);
// Removes the folders in folder named prefix, a process id, "-" and anything, that belong to
// this user and whose process has ended; those of live processes stay.
void removeFoldersOfEndedProcesses(const std::filesystem::path& folder, std::string_view prefix);

// Puts the bytes of a verified build in place of target under target's own name, with
// target's permission bits (0755 when it is missing): written beside it under a hidden
// temporary name first, then renamed over it, so that target is always one whole program
// and never crosses a file system. With backup, the replaced program stays reachable there
// (a link, same folder) for restoreProgram. False, with target as it was, on any failure.
bool replaceProgram(const std::string& build, const std::filesystem::path& target,
                    std::filesystem::path* backup = nullptr);
// Puts the program replaceProgram kept at backup back in place of target.
void restoreProgram(const std::filesystem::path& backup, const std::filesystem::path& target);

}  // namespace tarv::update
