#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "text/text.h"

namespace tarv::net {
class Network;
}

namespace tarv::update {

// Called after every chunk: total length in bytes (0 when the answer names none),
// bytes downloaded so far, milliseconds since the answer began (never 0), bytes
// received so far.
using ProgressRoutine = std::function<void(std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                                           std::uint32_t received)>;

struct DownloadOptions {
    // The CA file, proxy and limits of the download; when null, the network of the thread's
    // RequestScope, else the default one (net::networkFor).
    const net::Network* network = nullptr;
    // Once it turns true the exchange ends within about a second, even one that waits for
    // bytes that do not come.
    const std::atomic<bool>* cancelled = nullptr;
};

enum class Downloaded { Complete, NoConnection, CannotOpenFile, ReadError, CannotOpenUrl, Cancelled };

// What the user is told after a failed download; empty for Complete and Cancelled.
Text failureMessage(Downloaded outcome);

// Copies the answer to url into the file at path (created or emptied), in chunks
// of at most 10240 bytes. Complete when the whole answer has been written. An HTTP
// error answer is an answer like any other and is saved.
Downloaded downloadToFile(const Text& url, const std::filesystem::path& path, const ProgressRoutine& progress,
                          const DownloadOptions& options = {});

// A small file fetched with the same request: its body when the answer is 200 and
// at most maxBytes long, otherwise nothing (also when cancelled).
std::optional<Bytes> fetchSmallFile(const Text& url, std::size_t maxBytes,
                                    const DownloadOptions& options = {});

}  // namespace tarv::update
