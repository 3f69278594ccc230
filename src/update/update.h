#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
// unpacks it into a fresh folder inside programDirectory and finds the new build
// (the entry named `name` at the archive's top). Nothing is left behind unless Ready.
PreparedUpdate prepareUpdate(const Bytes& archive, const std::optional<Bytes>& signature,
                             const std::string& publisherKey, const std::filesystem::path& programDirectory,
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

}  // namespace tarv::update
