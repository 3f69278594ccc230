#pragma once

#include <cstdint>
#include <filesystem>

#include "text/text.h"

namespace tarv::update {

// What the update window shows of a download after every chunk.
struct DownloadFigures {
    Text size;         // "1.5MB"
    Text speed;        // "下载速度:768KB/S"
    Text done;         // "已完成：50%"
    int position = 0;  // of the bar, 0–10000
};

// The figures for a download of total bytes (0 when the answer names no length) of
// which done have arrived, received of them in elapsed milliseconds (never 0).
DownloadFigures downloadFigures(std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                                std::uint32_t received);

// The screen and the process as the update flow sees them. Every call may come from
// the check thread, the download thread or the GUI thread.
class UpdateView {
  public:
    virtual ~UpdateView() = default;

    virtual void showNotes(const Text& notes) = 0;
    virtual void showDownload(const DownloadFigures& figures) = 0;
    // A message the user acknowledges; returns once it has been.
    virtual void tell(const Text& message) = 0;
    // A question answered with OK or Cancel; true for OK.
    virtual bool ask(const Text& question) = 0;

    // Opens the update window modally and returns when it has closed.
    virtual void openWindow() = 0;
    // Closes the update window when it is open.
    virtual void closeWindow() = 0;

    // Asked before an install ends the program: true when ending it loses nothing, or when the
    // user agrees to lose what it would; false puts the install off until the program ends.
    virtual bool mayEndProgram() = 0;
    // Starts a program without arguments and without waiting; false when it could not start.
    virtual bool startProgram(const std::filesystem::path& program) = 0;
    // Ends the process at once.
    virtual void endProcess() = 0;
};

}  // namespace tarv::update
