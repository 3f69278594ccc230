#include "update/update_flow.h"

#include <cstdlib>
#include <optional>
#include <string_view>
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

void removeFolder(const fs::path& folder) {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
}

}  // namespace

UpdateFlow::UpdateFlow(const platform::Settings& settings, const net::Network& network)
    : settings_(settings), network_(network), round_(std::make_shared<Round>()) {}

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
        options.network = &network_;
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
    std::shared_ptr<Round> dropped;
    {
        std::lock_guard lock(mutex_);
        if (windowOpen_) return;
        windowOpen_ = true;
        // A new window's bar starts empty, and how an earlier window closed says nothing
        // about this one.
        round_ = std::make_shared<Round>();
        dropped = std::exchange(waiting_, nullptr);
    }
    if (dropped) cancel(dropped);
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
    const std::shared_ptr<Round> round = currentRound();
    const Release release = showNotes(view);
    const fs::path directory = programDirectory();
    if (!isPlainName(release.name) || directory.empty()) return;
    // The install puts the new build into the program's folder; a package install there is the
    // package manager's to update.
    if (!canCreateFilesIn(directory)) {
        view.showNotes(release.notes + "\r\n\r\n" + folderNotWritableReason(directory));
        return;
    }
    // Said after the lock is left: the window's destroy handler on the GUI thread takes it.
    switch (claimDownload(round)) {
        case Claimed::Cancelled:
            return;
        case Claimed::Busy:
            view.showNotes(release.notes + "\r\n\r\n" + TXT("上一次的更新仍在下载，请稍后再试。"));
            return;
        case Claimed::Yes:
            break;
    }
    const fs::path cache = cacheDirectory();
    const fs::path folder = makeDownloadFolder(cache);
    if (folder.empty()) {
        endDownload(round);
        view.showNotes(release.notes + "\r\n\r\n" + cacheNotWritableReason(cache));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        round->folder = folder;
    }
    const fs::path archive = folder / (toUtf8(release.name) + ".rar");
    // A broken download cannot carry a valid signature.
    if (!download(view, round, release, archive)) return;
    verifyAndPrepare(view, round, release, archive);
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

// One download at a time: a window closed while its build is still being checked leaves that
// build to be installed, and a second download beside it would race it. A cancelled one ends
// within about a second, so it is waited for instead.
UpdateFlow::Claimed UpdateFlow::claimDownload(const std::shared_ptr<Round>& round) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return round->cancelled || !busy_ || !busy_->cancelled; });
    if (round->cancelled || round->stage != Stage::Idle) return Claimed::Cancelled;
    if (busy_) return Claimed::Busy;
    busy_ = round;
    round->stage = Stage::Downloading;
    return Claimed::Yes;
}

bool UpdateFlow::download(UpdateView& view, const std::shared_ptr<Round>& round, const Release& release,
                          const fs::path& archive) {
    const Downloaded outcome =
        downloadToFile(release.url, archive,
                       [this, &view, &round](std::uint32_t total, std::uint32_t done, std::uint32_t elapsed,
                                             std::uint32_t received) {
                           if (!round->cancelled) showProgress(view, *round, total, done, elapsed, received);
                       },
                       {&network_, &round->cancelled});
    if (outcome == Downloaded::Complete && !round->cancelled) return true;
    // The download counts as running until the user has read why it stopped.
    if (outcome != Downloaded::Cancelled && !round->cancelled) view.tell(failureMessage(outcome));
    endDownload(round);
    return false;
}

void UpdateFlow::verifyAndPrepare(UpdateView& view, const std::shared_ptr<Round>& round,
                                  const Release& release, const fs::path& archive) {
    {
        std::lock_guard lock(mutex_);
        round->stage = Stage::Verifying;
    }
    const std::string& key = settings_.publisherKey;
    std::optional<Bytes> signature;
    if (!key.empty())
        signature = fetchSmallFile(release.url + ".sig", kSignatureBytes, {&network_, &round->cancelled});
    PreparedUpdate prepared;
    if (!round->cancelled)
        prepared = prepareUpdate(readWholeFile(archive), signature, key, archive.parent_path(), release.name);
    const Prepared outcome = prepared.outcome;
    const ExtractLimit exceeded = prepared.exceeded;
    bool kept = false;
    bool installNow = false;
    {
        std::lock_guard lock(mutex_);
        if (!round->cancelled && outcome == Prepared::Ready) {
            kept = true;
            round->stage = Stage::Ready;
            round->prepared = std::move(prepared);
            installNow = round->installWhenReady;
            busy_.reset();
        }
    }
    if (kept) {
        released_.notify_all();
        if (installNow) install(view, round, true);
        return;
    }
    // A refused build leaves nothing behind: its download folder goes with the archive.
    const bool cancelled = round->cancelled;
    endDownload(round);
    if (!cancelled) view.showNotes(release.notes + "\r\n\r\n" + preparedReason(outcome, exceeded));
}

void UpdateFlow::showProgress(UpdateView& view, std::uint32_t total, std::uint32_t done,
                              std::uint32_t elapsed, std::uint32_t received) {
    showProgress(view, *currentRound(), total, done, elapsed, received);
}

void UpdateFlow::showProgress(UpdateView& view, Round& round, std::uint32_t total, std::uint32_t done,
                              std::uint32_t elapsed, std::uint32_t received) {
    const DownloadFigures figures = downloadFigures(total, done, elapsed, received);
    {
        std::lock_guard lock(mutex_);
        round.position = figures.position;
    }
    view.showDownload(figures);
}

void UpdateFlow::close(UpdateView& view) {
    const std::shared_ptr<Round> round = currentRound();
    bool complete = false;
    {
        std::lock_guard lock(mutex_);
        complete = round->position == kCompletePosition;
        if (complete) round->closedComplete = true;
    }
    if (complete) {
        view.closeWindow();
        return;
    }
    if (view.ask(TXT("软件正在更新，是否确认关闭？"))) {
        {
            std::lock_guard lock(mutex_);
            round->closedComplete = false;
        }
        view.closeWindow();
    }
}

void UpdateFlow::finish(UpdateView& view) {
    const std::shared_ptr<Round> round = currentRound();
    bool complete = false;
    {
        std::lock_guard lock(mutex_);
        complete = round->closedComplete;
        if (complete) {
            // The GUI thread does not wait for the check and unpacking: the thread doing them
            // installs when they are done.
            if (round->stage == Stage::Downloading || round->stage == Stage::Verifying)
                round->installWhenReady = true;
            if (round->stage != Stage::Ready) return;
        }
    }
    if (complete)
        install(view, round, true);
    else
        cancel(round);
}

void UpdateFlow::installOnExit(UpdateView& view) {
    std::shared_ptr<Round> round;
    {
        std::lock_guard lock(mutex_);
        round = waiting_;
    }
    if (round) install(view, round, false);
}

void UpdateFlow::install(UpdateView& view, const std::shared_ptr<Round>& round, bool restart) {
    PreparedUpdate ready;
    {
        std::lock_guard lock(mutex_);
        if (round->cancelled || round->stage != Stage::Ready) return;
        round->stage = Stage::Installing;
        ready = round->prepared;
        if (waiting_ == round) waiting_.reset();
    }
    // Ending the program now would stop what it is doing and lose the list: the user decides.
    if (restart && !view.mayEndProgram()) {
        bool dropped = false;
        {
            std::lock_guard lock(mutex_);
            dropped = round->cancelled;
            if (!dropped) {
                round->stage = Stage::Ready;
                waiting_ = round;
            }
        }
        if (dropped) endDownload(round);
        return;
    }
    if (round->cancelled) {
        endDownload(round);
        return;
    }
    const fs::path target = programPath();
    // Only the executable that came out of the verified archive, unchanged since.
    std::string build;
    const bool verified = isRegularFile(ready.executable) &&
                          fileDigest(build = readWholeFile(ready.executable)) == ready.digest;
    fs::path backup;
    const bool replaced =
        verified && !target.empty() && replaceProgram(build, target, restart ? &backup : nullptr);
    // The archive and what it unpacked go, whether the build went in or not.
    endDownload(round);
    if (!replaced || !restart) return;
    // When the new build cannot start, the old one goes back in its place.
    if (!view.startProgram(target)) {
        restoreProgram(backup, target);
        return;
    }
    std::error_code ignored;
    if (!backup.empty()) fs::remove(backup, ignored);
    view.endProcess();
}

void UpdateFlow::cancel(const std::shared_ptr<Round>& round) {
    fs::path folder;
    {
        std::lock_guard lock(mutex_);
        round->cancelled = true;
        round->installWhenReady = false;
        if (waiting_ == round) waiting_.reset();
        // A round no thread works on leaves its files to the one that cancels it.
        if (round->stage == Stage::Idle || round->stage == Stage::Ready) {
            round->stage = Stage::Over;
            folder = std::exchange(round->folder, {});
        }
    }
    released_.notify_all();
    removeFolder(folder);
}

void UpdateFlow::endDownload(const std::shared_ptr<Round>& round) {
    fs::path folder;
    {
        std::lock_guard lock(mutex_);
        round->stage = Stage::Over;
        folder = std::exchange(round->folder, {});
        if (busy_ == round) busy_.reset();
    }
    released_.notify_all();
    removeFolder(folder);
}

std::shared_ptr<UpdateFlow::Round> UpdateFlow::currentRound() const {
    std::lock_guard lock(mutex_);
    return round_;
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
    return round_->closedComplete;
}

bool UpdateFlow::downloading() const {
    std::lock_guard lock(mutex_);
    return busy_ != nullptr;
}

bool UpdateFlow::installWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ != nullptr;
}

fs::path UpdateFlow::programPath() const {
    {
        std::lock_guard lock(mutex_);
        if (!programPath_.empty()) return programPath_;
    }
    std::error_code error;
    std::string path = fs::read_symlink("/proc/self/exe", error).string();
    // The program file was removed or replaced while it runs; its name is still where users
    // and desktop entries start it.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

fs::path UpdateFlow::programDirectory() const {
    return programPath().parent_path();
}

void UpdateFlow::setProgramPath(const fs::path& path) {
    std::lock_guard lock(mutex_);
    programPath_ = path;
}

fs::path UpdateFlow::cacheDirectory() const {
    {
        std::lock_guard lock(mutex_);
        if (!cacheDirectory_.empty()) return cacheDirectory_;
    }
    return cacheFolderFrom(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

void UpdateFlow::setCacheDirectory(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    cacheDirectory_ = folder;
}

}  // namespace tarv::update
