#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "text/text.h"
#include "update/update.h"

namespace tarv::platform {
struct Settings;
}

namespace tarv::update {

class UpdateView;

// The online update from the version check to the install: the version file last
// read, the build it names, the download that runs and what it prepared, and how
// the update window was last closed. The check thread, the download thread and the
// GUI thread share one flow; it never holds its lock while it talks to a view.
class UpdateFlow {
  public:
    explicit UpdateFlow(const platform::Settings& settings);
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    enum class Checked { OpenWindow, UpToDate, WindowOpen, Failed };
    // Fetches the version file unless an update window is open already. Failed when the update
    // site gave no good answer; failure then says why (a network error, "HTTP 404").
    Checked check(Text* failure = nullptr);
    // The check button of the main window, off the GUI thread: the check, then the update window
    // (returns when it has closed), "已经是最新版" or "检测更新失败：" and why.
    void checkForUpdate(UpdateView& view);

    // The update window has been created (on a thread of its own): notes, download,
    // signature check and unpacking.
    void run(UpdateView& view);
    // After every chunk of the download.
    void showProgress(UpdateView& view, std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                      std::uint32_t received);
    // The update window's close button.
    void close(UpdateView& view);
    // The update window is about to be destroyed: installs a verified new build and
    // ends the process when the window was closed after a complete download. Never waits:
    // while the build is still being checked and unpacked, the thread doing that installs
    // it once it is ready.
    void finish(UpdateView& view);

    Text versionText() const;
    Text updateName() const;
    // Whether the close button last closed the window after a complete download.
    bool closedComplete() const;

    // The running executable by its full path, and its folder (no trailing slash).
    // Read from /proc/self/exe unless another path has been put in its place.
    std::filesystem::path programPath() const;
    std::filesystem::path programDirectory() const;
    // Empty restores /proc/self/exe.
    void setProgramPath(const std::filesystem::path& path);

  private:
    // Where the current download stands; a window closed mid-download leaves it running.
    enum class Stage { Idle, Downloading, Verifying, Ready };
    struct Release {
        Text url;
        Text name;
        Text notes;
    };

    Release showNotes(UpdateView& view);
    bool claimDownload();
    bool download(UpdateView& view, const Release& release, const std::filesystem::path& archive);
    void verifyAndPrepare(UpdateView& view, const Release& release, const std::filesystem::path& directory,
                          const std::filesystem::path& archive);
    void install(UpdateView& view);
    void setStage(Stage stage);

    const platform::Settings& settings_;
    mutable std::mutex mutex_;
    Text versionText_;
    Text updateName_;
    bool windowOpen_ = false;
    int position_ = 0;  // of the open window's bar
    bool closedComplete_ = false;
    std::filesystem::path programPath_;
    Stage stage_ = Stage::Idle;
    bool installWhenReady_ = false;  // finish came while the build was being prepared
    PreparedUpdate prepared_;
    std::filesystem::path preparedDirectory_;
    Text preparedName_;
};

}  // namespace tarv::update
