#include "update/update.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "net/web_request.h"
#include "platform/services.h"
#include "platform/ui.h"
#include "text/encoding.h"
#include "text/text_ops.h"
#include "text/thread.h"
#include "update/download.h"
#include "update/extract.h"
#include "update/signature.h"
#include "update/update_state.h"

namespace tarv::update {

namespace fs = std::filesystem;
using platform::Window;

namespace {

constexpr std::string_view kThisBuild = "2";
constexpr std::size_t kSignatureBytes = 64;
// How long closing the window after a complete download waits for the check and
// unpacking that follow the last chunk.
constexpr auto kPreparationWait = std::chrono::seconds(10);

// Where the current run stands, shared by the download thread and the window's
// destroy handler on the GUI thread.
enum class Stage { Idle, Downloading, Verifying, Ready };

struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::Idle;
    PreparedUpdate prepared;
    fs::path directory;
    Text name;
};

Pending& pending() {
    static Pending p;
    return p;
}

void setStage(Stage stage) {
    {
        std::lock_guard lock(pending().mutex);
        pending().stage = stage;
    }
    pending().changed.notify_all();
}

std::atomic<bool> updateWindowOpen{false};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder nobody else has used, so that unpacking never meets files already there.
fs::path makeFreshFolder(const fs::path& directory, const std::string& name) {
    std::string pattern = (directory / (name + ".update-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

}  // namespace

bool isPlainName(const Text& name) {
    if (findText(name, "\\") != -1 || findText(name, "/") != -1 || findText(name, ":") != -1 ||
        findText(name, "..") != -1 || findText(name, "\"") != -1) {
        return false;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

Text preparedReason(Prepared outcome) {
    switch (outcome) {
        case Prepared::Ready:
            return {};
        case Prepared::NoKey:
            return TXT("没有设置更新发布者的公钥，更新包未解压，也未安装。");
        case Prepared::NoSignature:
            return TXT("更新包没有签名，未解压，也未安装。");
        case Prepared::BadSignature:
            return TXT("更新包的签名不正确，未解压，也未安装。");
        case Prepared::CannotUnpack:
            return TXT("更新包含有不安全或无法解压的内容，未安装。");
        case Prepared::NoExecutable:
            return TXT("更新包中没有新版程序，未安装。");
    }
    return {};
}

PreparedUpdate prepareUpdate(const Bytes& archive, const std::optional<Bytes>& signature,
                             const std::string& publisherKey, const fs::path& programDirectory,
                             const Text& name) {
    PreparedUpdate result;
    const auto key = parsePublicKey(publisherKey);
    if (!key) return result;
    result.outcome = Prepared::NoSignature;
    if (!signature || signature->empty()) return result;
    // Before a single entry is read: libarchive does not check the CRC of stored
    // RAR entries, so an altered archive would unpack without complaint.
    result.outcome = Prepared::BadSignature;
    if (!verifySignature(archive, *signature, *key)) return result;

    const std::string fileName = toUtf8(name);
    result.outcome = Prepared::CannotUnpack;
    const fs::path folder = makeFreshFolder(programDirectory, fileName);
    if (folder.empty()) {
        result.detail = "cannot create a folder in " + programDirectory.string();
        return result;
    }
    const ExtractResult unpacked = extractArchive(archive, folder);
    std::error_code ignored;
    if (!unpacked.ok) {
        fs::remove_all(folder, ignored);
        result.detail = unpacked.refused;
        return result;
    }
    result.outcome = Prepared::NoExecutable;
    if (fileName.empty() || fileName == ".") {
        fs::remove_all(folder, ignored);
        return result;
    }
    for (const ExtractedFile& file : unpacked.files) {
        if (file.name == fs::path(fileName) && isRegularFile(folder / file.name)) {
            result.outcome = Prepared::Ready;
            result.folder = folder;
            result.executable = folder / file.name;
            result.digest = file.digest;
            return result;
        }
    }
    fs::remove_all(folder, ignored);
    return result;
}

void startUpdateCheck(platform::Services& services) {
    startThread([&services] { checkForUpdate(services); });
}

void checkForUpdate(platform::Services& services) {
    platform::Ui& ui = services.ui;
    const std::string& base = services.settings.updateBase;
    Text version;
    if (!base.empty()) {
        // One update window at a time; the open one already shows the newest build.
        if (updateWindowOpen.load()) return;
        version = valueToText(net::webRequest(fromUtf8(base) + "/ver.txt"));
        setVersionText(version);
    }
    const Text number = textBetween(version, TXT("检测更新["), "]");
    if (number.empty() || number == kThisBuild) {
        ui.messageBox(TXT("已经是最新版"), platform::mb::Ok);
        return;
    }
    if (updateWindowOpen.exchange(true)) return;
    struct Reset {
        ~Reset() { updateWindowOpen = false; }
    } reset;
    ui.runModal(Window::Update);
}

void runUpdate(platform::Services& services) {
    platform::Ui& ui = services.ui;
    const Text version = versionText();
    const Text url = textBetween(version, TXT("下载地址["), "]");
    const Text name = textBetween(version, "/download/", ".rar");
    setUpdateName(name);
    const Text notes = replaceText(textBetween(version, TXT("更新说明["), "]"), "<br>", "\r\n");
    ui.setText(Window::Update, "编辑框1", notes);
    const fs::path directory = programDirectory();
    if (!isPlainName(name) || directory.empty()) return;

    bool stillDownloading = false;
    {
        std::lock_guard lock(pending().mutex);
        // A window closed mid-download leaves its download running; a second one
        // into the same file would spoil both.
        stillDownloading = pending().stage == Stage::Downloading || pending().stage == Stage::Verifying;
        if (!stillDownloading) {
            pending().stage = Stage::Downloading;
            pending().prepared = {};
        }
    }
    // Said after the lock is left: the window's destroy handler on the GUI thread takes it.
    if (stillDownloading) {
        ui.setText(Window::Update, "编辑框1", notes + "\r\n\r\n" + TXT("上一次的更新仍在下载，请稍后再试。"));
        return;
    }

    const fs::path archivePath = directory / (toUtf8(name) + ".rar");
    const DownloadOptions options{services.settings.caFile};
    const int downloaded = downloadToFile(
        ui, url, archivePath,
        [&ui](std::uint32_t total, std::uint32_t done, std::uint32_t elapsed, std::uint32_t received) {
            showDownloadProgress(ui, total, done, elapsed, received);
        },
        options);
    // A broken download cannot carry a valid signature; it has shown its message.
    if (downloaded != 0) {
        setStage(Stage::Idle);
        return;
    }

    setStage(Stage::Verifying);
    std::optional<Bytes> signature;
    if (!services.settings.publisherKey.empty())
        signature = fetchSmallFile(url + ".sig", kSignatureBytes, options);
    PreparedUpdate prepared =
        prepareUpdate(readFile(archivePath), signature, services.settings.publisherKey, directory, name);
    const Prepared outcome = prepared.outcome;
    {
        std::lock_guard lock(pending().mutex);
        if (outcome == Prepared::Ready) {
            pending().stage = Stage::Ready;
            pending().prepared = std::move(prepared);
            pending().directory = directory;
            pending().name = name;
        } else {
            pending().stage = Stage::Idle;
        }
    }
    pending().changed.notify_all();
    if (outcome != Prepared::Ready) {
        ui.setText(Window::Update, "编辑框1", notes + "\r\n\r\n" + preparedReason(outcome));
    }
}

void closeUpdateWindow(platform::Services& services) {
    platform::Ui& ui = services.ui;
    if (ui.value(Window::Update, "进度条1") == 10000) {
        setUpdateComplete(1);
        ui.closeWindow(Window::Update);
        return;
    }
    const int answer = ui.messageBox(TXT("软件正在更新，是否确认关闭？"),
                                     platform::mb::OkCancel | platform::mb::IconQuestion, TXT("询问"));
    if (answer == platform::mb::IdOk) {
        setUpdateComplete(0);
        ui.closeWindow(Window::Update);
    }
}

void finishUpdate(platform::Services& services) {
    if (updateComplete() != 1) return;
    PreparedUpdate ready;
    fs::path directory;
    Text name;
    {
        std::unique_lock lock(pending().mutex);
        pending().changed.wait_for(lock, kPreparationWait, [] {
            return pending().stage != Stage::Downloading && pending().stage != Stage::Verifying;
        });
        if (pending().stage != Stage::Ready) return;
        ready = pending().prepared;
        directory = pending().directory;
        name = pending().name;
    }
    // Only the executable that came out of the verified archive, unchanged since.
    if (name != updateName() || !isRegularFile(ready.executable) ||
        fileDigest(readFile(ready.executable)) != ready.digest) {
        return;
    }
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
    if (!services.ui.startProgram(target.string(), {})) return;
    fs::remove(directory / (toUtf8(name) + ".rar"), error);
    // By its full path: a name looked up in the current folder could be another file.
    const fs::path old = programPath();
    if (!old.empty() && old.lexically_normal() != target.lexically_normal()) fs::remove(old, error);
    fs::remove_all(ready.folder, error);
    services.ui.exitProcess(0);
}

}  // namespace tarv::update
