#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarv::update {

// What one update may unpack. A signed archive is trusted to come from the publisher, not to
// be sound: a key can leak, a build can be botched, so the disk is guarded as well.
inline constexpr std::uint64_t kMostUnpackedBytes = 512ull << 20;
inline constexpr std::uint64_t kMostEntryBytes = 256ull << 20;
inline constexpr std::size_t kMostEntries = 10000;
// Unpacked bytes per archive byte; programs and their files pack to a few times smaller,
// a compression bomb to hundreds or thousands. Below kRatioFreeBytes unpacked it is not
// asked, so a small archive of text stays fine.
inline constexpr std::uint64_t kMostCompressionRatio = 100;
inline constexpr std::uint64_t kRatioFreeBytes = 1ull << 20;

struct ExtractLimits {
    std::uint64_t totalBytes = kMostUnpackedBytes;
    std::uint64_t entryBytes = kMostEntryBytes;
    std::size_t entries = kMostEntries;
    std::uint64_t compressionRatio = kMostCompressionRatio;
    std::uint64_t ratioFreeBytes = kRatioFreeBytes;
};

enum class ExtractLimit { None, TotalSize, EntrySize, EntryCount, CompressionRatio };

struct ExtractedFile {
    std::filesystem::path name;  // relative to the destination, as the archive names it
    std::string digest;          // fileDigest of the bytes written
};

struct ExtractResult {
    bool ok = false;
    std::string refused;                         // the entry (or reason) that stopped the extraction, UTF-8
    ExtractLimit exceeded = ExtractLimit::None;  // when a limit stopped it
    std::vector<ExtractedFile> files;
};

// Whether an archive entry of that name may be unpacked below a folder: relative,
// no ".." part, no backslash (which another platform reads as a separator).
bool isSafeEntryName(std::string_view name);

// Unpacks an archive held in memory (RAR or any other format libarchive reads)
// into destination, an existing folder, with the paths the archive gives. Every
// entry is checked first; one entry that is not a plain file or folder with a safe
// name refuses the whole archive and nothing is written. libarchive's secure
// flags guard the writes as well. The limits are checked against what the headers declare
// and against the bytes themselves in that first reading, which writes nothing, and again
// while writing; past one, the whole archive is refused (what the second reading may have
// written stays for the caller to remove with its folder).
ExtractResult extractArchive(std::string_view archive, const std::filesystem::path& destination,
                             const ExtractLimits& limits = {});

}  // namespace tarv::update
