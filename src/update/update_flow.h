#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "text/text.h"
#include "update/update.h"

namespace tarv::net {
class Network;
}
namespace tarv::platform {
struct Settings;
}

namespace tarv::update {

class UpdateView;

// The online update from the version check to the install: the version file last
// read, the build it names, and for each update window the download it started, what
// that prepared and how the window was closed. The check thread, the download thread and
// the GUI thread share one flow; it never holds its lock while it talks to a view.
//
// A download and its unpacking live in a folder of their own in the cache folder; only the
// install touches the program's folder, and only to put the new build in place of the
// running program under the running program's name.
class UpdateFlow {
  public:
    // Every request of the flow, the version file, the build and its signature, goes through
    // network, which must outlive the flow.
    UpdateFlow(const platform::Settings& settings, const net::Network& network);
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    enum class Checked { OpenWindow, UpToDate, WindowOpen, Failed };
    // Fetches the version file unless an update window is open already. Failed when the update
    // site gave no good answer; failure then says why (a network error, "HTTP 404").
    Checked check(Text* failure = nullptr);
    // The check button of the main window, off the GUI thread: the check, then the update window
    // (returns when it has closed), "已经是最新版" or "检测更新失败：" and why. Each window
    // starts afresh: an empty bar, not closed, and an install put off earlier is dropped.
    void checkForUpdate(UpdateView& view);

    // The update window has been created (on a thread of its own): notes, download,
    // signature check and unpacking.
    void run(UpdateView& view);
    // After every chunk of the open window's download.
    void showProgress(UpdateView& view, std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                      std::uint32_t received);
    // The update window's close button.
    void close(UpdateView& view);
    // The update window is about to be destroyed. Closed by its button after a complete
    // download: installs the verified build and ends the process, or leaves that to the thread
    // still checking and unpacking it. Closed any other way or earlier (Escape, the close box,
    // a confirmed close): the window's download is cancelled, its files go, nothing is
    // installed. Never waits.
    void finish(UpdateView& view);
    // The program is ending (its main window closed): a verified build whose install the user
    // put off goes in now, without being started.
    void installOnExit(UpdateView& view);

    Text versionText() const;
    Text updateName() const;
    // Whether the close button closed the last update window after a complete download.
    bool closedComplete() const;
    // Whether a download is running or being checked and unpacked.
    bool downloading() const;
    // Whether a verified build waits for the program to end to be installed.
    bool installWaiting() const;

    // The running executable by its full path, and its folder (no trailing slash).
    // Read from /proc/self/exe unless another path has been put in its place.
    std::filesystem::path programPath() const;
    std::filesystem::path programDirectory() const;
    // Empty restores /proc/self/exe.
    void setProgramPath(const std::filesystem::path& path);
    // Where downloads go: $XDG_CACHE_HOME/tarvororav (~/.cache/tarvororav) unless another
    // folder has been put in its place; empty restores that.
    std::filesystem::path cacheDirectory() const;
    void setCacheDirectory(const std::filesystem::path& folder);

  private:
    enum class Stage { Idle, Downloading, Verifying, Ready, Installing, Over };
    // One update window and the download it started.
    struct Round {
        // Set under the lock, read by the download without it.
        std::atomic<bool> cancelled{false};
        int position = 0;  // of the window's bar
        bool closedComplete = false;
        Stage stage = Stage::Idle;
        bool installWhenReady = false;  // finish came while the build was being prepared
        std::filesystem::path folder;   // the download's own, in the cache
        PreparedUpdate prepared;
    };
    struct Release {
        Text url;
        Text name;
        Text notes;
    };
    enum class Claimed { Yes, Busy, Cancelled };

    std::shared_ptr<Round> currentRound() const;
    Release showNotes(UpdateView& view);
    Claimed claimDownload(const std::shared_ptr<Round>& round);
    bool download(UpdateView& view, const std::shared_ptr<Round>& round, const Release& release,
                  const std::filesystem::path& archive);
    void verifyAndPrepare(UpdateView& view, const std::shared_ptr<Round>& round, const Release& release,
                          const std::filesystem::path& archive);
    void showProgress(UpdateView& view, Round& round, std::uint32_t total, std::uint32_t done,
                      std::uint32_t elapsed, std::uint32_t received);
    // restart: start the new build and end the process, asking first when that loses work.
    void install(UpdateView& view, const std::shared_ptr<Round>& round, bool restart);
    void cancel(const std::shared_ptr<Round>& round);
    // The round is over: its files go, and another download may start.
    void endDownload(const std::shared_ptr<Round>& round);

    const platform::Settings& settings_;
    const net::Network& network_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    Text versionText_;
    Text updateName_;
    bool windowOpen_ = false;
    std::shared_ptr<Round> round_;    // the open window's, else the last one's
    std::shared_ptr<Round> busy_;     // whose download runs or is being checked
    std::shared_ptr<Round> waiting_;  // ready, its install put off until the program ends
    std::filesystem::path programPath_;
    std::filesystem::path cacheDirectory_;
};

}  // namespace tarv::update
