#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::update {

struct ExtractedFile {
    std::filesystem::path name;  // relative to the destination, as the archive names it
    std::string digest;          // fileDigest of the bytes written
};

struct ExtractResult {
    bool ok = false;
    std::string refused;  // the entry (or reason) that stopped the extraction, UTF-8
    std::vector<ExtractedFile> files;
};

// Whether an archive entry of that name may be unpacked below a folder: relative,
// no ".." part, no backslash (which another platform reads as a separator).
bool isSafeEntryName(std::string_view name);

// Unpacks an archive held in memory (RAR or any other format libarchive reads)
// into destination, an existing folder, with the paths the archive gives. Every
// entry is checked first; one entry that is not a plain file or folder with a safe
// name refuses the whole archive and nothing is written. libarchive's secure
// flags guard the writes as well.
ExtractResult extractArchive(std::string_view archive, const std::filesystem::path& destination);

}  // namespace tarv::update
