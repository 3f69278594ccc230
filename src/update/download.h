#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "text/text.h"

namespace tarv::platform {
class Ui;
}

namespace tarv::update {

// Called after every chunk: total length in bytes (0 when the answer names none),
// bytes downloaded so far, milliseconds since the answer began (never 0), bytes
// received so far.
using ProgressRoutine = std::function<void(std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                                           std::uint32_t received)>;

struct DownloadOptions {
    std::string caFile;  // extra PEM certificates to trust; empty: the system's store
};

// Copies the answer to url into the file at path (created or emptied), in chunks
// of at most 10240 bytes. 0 when the whole answer has been written, -1 after a
// failure, which has been reported in a message box. An HTTP error answer is an
// answer like any other and is saved.
int downloadToFile(platform::Ui& ui, const Text& url, const std::filesystem::path& path,
                   const ProgressRoutine& progress, const DownloadOptions& options = {});

// The update window's progress display: size, speed, share done and the bar.
void showDownloadProgress(platform::Ui& ui, std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                          std::uint32_t received);

// A small file fetched with the same request: its body when the answer is 200 and
// at most maxBytes long, otherwise nothing.
std::optional<Bytes> fetchSmallFile(const Text& url, std::size_t maxBytes,
                                    const DownloadOptions& options = {});

}  // namespace tarv::update
