#include "update/update_flow.h"

#include <optional>
#include <system_error>
#include <utility>

#include "net/web_request.h"
#include "platform/settings.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "update/download.h"
#include "update/signature.h"
#include "update/update_view.h"

namespace tarv::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kThisBuild = "2";
constexpr std::size_t kSignatureBytes = 64;
constexpr int kCompletePosition = 10000;

}  // namespace

UpdateFlow::UpdateFlow(const platform::Settings& settings) : settings_(settings) {}

UpdateFlow::Checked UpdateFlow::check(Text* failure) {
    if (failure) failure->clear();
    const std::string& base = settings_.updateBase;
    Text version;
    if (!base.empty()) {
        // One update window at a time; the open one already shows the newest build.
        {
            std::lock_guard lock(mutex_);
            if (windowOpen_) return Checked::WindowOpen;
        }
        net::RequestOptions options;
        net::RequestResult result;
        options.result = &result;
        version = valueToText(net::webRequest(fromUtf8(base) + "/ver.txt", options));
        {
            std::lock_guard lock(mutex_);
            versionText_ = version;
        }
        // A version file that did not come says nothing about newer builds.
        const Text reason = net::requestFailure(result);
        if (!reason.empty()) {
            if (failure) *failure = reason;
            return Checked::Failed;
        }
    }
    const Text number = textBetween(version, TXT("检测更新["), "]");
    if (number.empty() || number == kThisBuild) return Checked::UpToDate;
    return Checked::OpenWindow;
}

void UpdateFlow::checkForUpdate(UpdateView& view) {
    Text failure;
    switch (check(&failure)) {
        case Checked::WindowOpen:
            return;
        case Checked::UpToDate:
            view.tell(TXT("已经是最新版"));
            return;
        case Checked::Failed:
            view.tell(TXT("检测更新失败：") + failure);
            return;
        case Checked::OpenWindow:
            break;
    }
    {
        std::lock_guard lock(mutex_);
        if (windowOpen_) return;
        windowOpen_ = true;
        // A new window's bar starts empty.
        position_ = 0;
    }
    struct Reset {
        UpdateFlow& flow;
        ~Reset() {
            std::lock_guard lock(flow.mutex_);
            flow.windowOpen_ = false;
        }
    } reset{*this};
    view.openWindow();
}

void UpdateFlow::run(UpdateView& view) {
    const Release release = showNotes(view);
    const fs::path directory = programDirectory();
    if (!isPlainName(release.name) || directory.empty()) return;
    // The archive, the unpacked build and the installed program all go into the program's folder;
    // a package install there is the package manager's to update.
    if (!canCreateFilesIn(directory)) {
        view.showNotes(release.notes + "\r\n\r\n" + folderNotWritableReason(directory));
        return;
    }
    // Said after the lock is left: the window's destroy handler on the GUI thread takes it.
    if (!claimDownload()) {
        view.showNotes(release.notes + "\r\n\r\n" + TXT("上一次的更新仍在下载，请稍后再试。"));
        return;
    }
    const fs::path archive = directory / (toUtf8(release.name) + ".rar");
    // A broken download cannot carry a valid signature.
    if (!download(view, release, archive)) return;
    verifyAndPrepare(view, release, directory, archive);
}

UpdateFlow::Release UpdateFlow::showNotes(UpdateView& view) {
    const Text version = versionText();
    Release release{textBetween(version, TXT("下载地址["), "]"), textBetween(version, "/download/", ".rar"),
                    replaceText(textBetween(version, TXT("更新说明["), "]"), "<br>", "\r\n")};
    {
        std::lock_guard lock(mutex_);
        updateName_ = release.name;
    }
    view.showNotes(release.notes);
    return release;
}

// A window closed mid-download leaves its download running; a second one into the
// same file would spoil both.
bool UpdateFlow::claimDownload() {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Downloading || stage_ == Stage::Verifying) return false;
    stage_ = Stage::Downloading;
    prepared_ = {};
    installWhenReady_ = false;
    return true;
}

bool UpdateFlow::download(UpdateView& view, const Release& release, const fs::path& archive) {
    const Downloaded outcome = downloadToFile(
        release.url, archive,
        [this, &view](std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                      std::uint32_t received) { showProgress(view, total, done, elapsed, received); },
        {settings_.caFile});
    if (outcome == Downloaded::Complete) return true;
    // The download counts as running until the user has read why it stopped.
    view.tell(failureMessage(outcome));
    setStage(Stage::Idle);
    return false;
}

void UpdateFlow::verifyAndPrepare(UpdateView& view, const Release& release, const fs::path& directory,
                                  const fs::path& archive) {
    setStage(Stage::Verifying);
    const std::string& key = settings_.publisherKey;
    std::optional<Bytes> signature;
    if (!key.empty()) signature = fetchSmallFile(release.url + ".sig", kSignatureBytes, {settings_.caFile});
    PreparedUpdate prepared = prepareUpdate(readWholeFile(archive), signature, key, directory, release.name);
    const Prepared outcome = prepared.outcome;
    const ExtractLimit exceeded = prepared.exceeded;
    bool installNow = false;
    {
        std::lock_guard lock(mutex_);
        if (outcome == Prepared::Ready) {
            stage_ = Stage::Ready;
            prepared_ = std::move(prepared);
            preparedDirectory_ = directory;
            preparedName_ = release.name;
        } else {
            stage_ = Stage::Idle;
        }
        installNow = outcome == Prepared::Ready && installWhenReady_;
        installWhenReady_ = false;
    }
    if (installNow) {
        install(view);
        return;
    }
    if (outcome == Prepared::Ready) return;
    // A refused build leaves the program's folder as it was (its staging folder is gone already).
    std::error_code ignored;
    fs::remove(archive, ignored);
    view.showNotes(release.notes + "\r\n\r\n" + preparedReason(outcome, exceeded));
}

void UpdateFlow::showProgress(UpdateView& view, std::uint32_t total, std::uint32_t done,
                              std::uint32_t elapsed, std::uint32_t received) {
    const DownloadFigures figures = downloadFigures(total, done, elapsed, received);
    {
        std::lock_guard lock(mutex_);
        position_ = figures.position;
    }
    view.showDownload(figures);
}

void UpdateFlow::close(UpdateView& view) {
    bool complete = false;
    {
        std::lock_guard lock(mutex_);
        complete = position_ == kCompletePosition;
        if (complete) closedComplete_ = true;
    }
    if (complete) {
        view.closeWindow();
        return;
    }
    if (view.ask(TXT("软件正在更新，是否确认关闭？"))) {
        {
            std::lock_guard lock(mutex_);
            closedComplete_ = false;
        }
        view.closeWindow();
    }
}

void UpdateFlow::finish(UpdateView& view) {
    {
        std::lock_guard lock(mutex_);
        if (!closedComplete_) return;
        // The GUI thread does not wait for the check and unpacking: the thread doing them
        // installs when they are done.
        if (stage_ == Stage::Downloading || stage_ == Stage::Verifying) {
            installWhenReady_ = true;
            return;
        }
    }
    install(view);
}

void UpdateFlow::install(UpdateView& view) {
    PreparedUpdate ready;
    fs::path directory;
    Text name;
    {
        std::lock_guard lock(mutex_);
        if (!closedComplete_ || stage_ != Stage::Ready || preparedName_ != updateName_) return;
        ready = prepared_;
        directory = preparedDirectory_;
        name = preparedName_;
    }
    // Only the executable that came out of the verified archive, unchanged since.
    if (!isRegularFile(ready.executable) || fileDigest(readWholeFile(ready.executable)) != ready.digest)
        return;
    const fs::path target = directory / toUtf8(name);
    std::error_code error;
    fs::rename(ready.executable, target, error);
    if (error) return;
    setStage(Stage::Idle);
    fs::permissions(target,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
    // When the new build cannot start, the old one must stay where it is.
    if (!view.startProgram(target)) return;
    fs::remove(directory / (toUtf8(name) + ".rar"), error);
    // By its full path: a name looked up in the current folder could be another file.
    const fs::path old = programPath();
    if (!old.empty() && old.lexically_normal() != target.lexically_normal()) fs::remove(old, error);
    fs::remove_all(ready.folder, error);
    view.endProcess();
}

void UpdateFlow::setStage(Stage stage) {
    std::lock_guard lock(mutex_);
    stage_ = stage;
}

Text UpdateFlow::versionText() const {
    std::lock_guard lock(mutex_);
    return versionText_;
}

Text UpdateFlow::updateName() const {
    std::lock_guard lock(mutex_);
    return updateName_;
}

bool UpdateFlow::closedComplete() const {
    std::lock_guard lock(mutex_);
    return closedComplete_;
}

fs::path UpdateFlow::programPath() const {
    {
        std::lock_guard lock(mutex_);
        if (!programPath_.empty()) return programPath_;
    }
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

fs::path UpdateFlow::programDirectory() const {
    return programPath().parent_path();
}

void UpdateFlow::setProgramPath(const fs::path& path) {
    std::lock_guard lock(mutex_);
    programPath_ = path;
}

}  // namespace tarv::update
