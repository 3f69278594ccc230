/*
 * Turns a downloaded archive into a checked build and puts that build in place of the installed
 * program. makeDownloadFolder gives a download its own folder, prepareUpdate verifies the
 * signature before unpacking there, and replaceProgram later swaps the build in, with
 * restoreProgram as the way back. Failure travels as an empty path, false or an outcome other than
 * Ready, which the reason functions turn into text for the user. Calls share no state but the file
 * system, where process ids in folder names tell live downloads from abandoned ones.
 */
#include "update/update.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "text/encoding.h"
#include "text/text_ops.h"
#include "update/extract.h"
#include "update/signature.h"

namespace tarv::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDownloadPrefix = "download-";

// A folder nobody else has used, so that unpacking never meets files already there.
fs::path makeFreshFolder(const fs::path& directory, const std::string& name) {
    std::string pattern = (directory / (name + ".update-XXXXXX")).string();
    // mkdtemp fills in the X's within pattern itself, so the string returned below is the real
    // name.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

bool writeAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part: if 4 of 10 bytes go out, the loop sends the other 6. An
        // interrupted call is repeated.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A second name for the program about to be replaced, beside it; empty when there is no
// program or the folder takes no links.
fs::path linkBeside(const fs::path& target) {
    const std::string stem = "." + target.filename().string() + ".old-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path name = target.parent_path() / (stem + std::to_string(attempt));
        // A hard link keeps the old file reachable after a rename gives target's name to another
        // one. A taken name moves on to the next number, up to 99; another error ends the search
        // at once.
        if (::link(target.c_str(), name.c_str()) == 0) return name;
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself where status would follow it; a missing file has
    // another type and so gives false.
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

bool canCreateFilesIn(const fs::path& folder) {
    std::string pattern = (folder / ".tarvororav-write-check-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    close(fd);
    unlink(pattern.c_str());
    return true;
}

Text folderNotWritableReason(const fs::path& folder) {
    return TXT("程序所在的文件夹不能写入（") + fromUtf8(folder.string()) +
           TXT("），所以不能在线更新，什么也没有下载。由软件包安装的程序请用系统的软件包管理器更新；"
               "要在线更新，请把程序装到自己能写入的文件夹（例如 ~/.local/bin）。");
}

fs::path cacheFolderFrom(const char* xdgCacheHome, const char* home) {
    if (xdgCacheHome && fs::path(xdgCacheHome).is_absolute()) return fs::path(xdgCacheHome) / "tarvororav";
    if (home && fs::path(home).is_absolute()) return fs::path(home) / ".cache" / "tarvororav";
    return {};
}

fs::path makeDownloadFolder(const fs::path& cache) {
    if (cache.empty()) return {};
    std::error_code error;
    // A cache folder is the user's own: others need not see which builds came.
    if (fs::create_directories(cache, error)) fs::permissions(cache, fs::perms::owner_all, error);
    // create_directories also returns false for a folder that already exists, whose permissions
    // then stay as they are, so this check decides whether the cache is there.
    if (!fs::is_directory(cache, error)) return {};
    removeFoldersOfEndedProcesses(cache, kDownloadPrefix);
    // The process id in the name is what a later sweep reads to leave this folder alone while the
    // process lives.
    std::string pattern =
        (cache / (std::string(kDownloadPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

Text cacheNotWritableReason(const fs::path& cache) {
    const Text where = cache.empty() ? TXT("没有设置 XDG_CACHE_HOME 或 HOME") : fromUtf8(cache.string());
    return TXT("不能创建下载更新用的缓存文件夹（") + where + TXT("），所以不能在线更新，什么也没有下载。");
}

void removeFoldersOfEndedProcesses(const fs::path& folder, std::string_view prefix) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        // For "download-1234-ab12" rest is "1234-ab12": the first dash and the first non-digit
        // both sit at 4, so it passes. "12x4-ab" has them at 4 and 2 and is skipped.
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        struct stat info {};
        // Only folders of this user, whose process is gone (kill says so without a signal).
        if (pid <= 0 || pid == ::getpid() || ::lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // EPERM means the process exists but may not be signalled, so its id is in use and the
        // folder stays.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

bool replaceProgram(const std::string& build, const fs::path& target, fs::path* backup) {
    if (backup) backup->clear();
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0755;
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".new-XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    // mkstemp creates the file with owner-only access, hence the fchmod. Both it and fsync come
    // before the rename, so that target's name never leads to a build without its mode or with
    // data not yet flushed.
    bool written = writeAllTo(fd, build) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    // The link must be taken before the rename, after which target's name means the new build.
    // Failing to get one does not stop the replacement.
    if (written && backup) *backup = linkBeside(target);
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    if (backup && !backup->empty()) {
        ::unlink(backup->c_str());
        backup->clear();
    }
    return false;
}

void restoreProgram(const fs::path& backup, const fs::path& target) {
    // An empty backup means no link was kept, and target then stays as it is.
    if (!backup.empty()) ::rename(backup.c_str(), target.c_str());
}

bool isPlainName(const Text& name) {
    if (findText(name, "\\") != -1 || findText(name, "/") != -1 || findText(name, ":") != -1 ||
        findText(name, "..") != -1 || findText(name, "\"") != -1) {
        return false;
    }
    // Read as unsigned, values from 0x80 up pass; as signed char they would be negative and fall
    // under 0x20.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

Text preparedReason(Prepared outcome, ExtractLimit exceeded) {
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
        case Prepared::TooLarge:
            switch (exceeded) {
                case ExtractLimit::TotalSize:
                    // Shifting right by 20 turns bytes into MiB: 1048576 becomes 1.
                    return TXT("更新包解压后的总大小超过 ") + valueToText(kMostUnpackedBytes >> 20) +
                           TXT(" MiB 的上限，未安装。");
                case ExtractLimit::EntrySize:
                    return TXT("更新包中有文件超过 ") + valueToText(kMostEntryBytes >> 20) +
                           TXT(" MiB 的单个文件上限，未安装。");
                case ExtractLimit::EntryCount:
                    return TXT("更新包中的文件超过 ") + valueToText(kMostEntries) +
                           TXT(" 个的上限，未安装。");
                case ExtractLimit::CompressionRatio:
                case ExtractLimit::None:
                    break;
            }
            return TXT("更新包解压后超过自身大小的 ") + valueToText(kMostCompressionRatio) +
                   TXT(" 倍，压缩比超过上限，未安装。");
        case Prepared::NoExecutable:
            return TXT("更新包中没有新版程序，未安装。");
    }
    return {};
}

PreparedUpdate prepareUpdate(const Bytes& archive, const std::optional<Bytes>& signature,
                             const std::string& publisherKey, const fs::path& workFolder, const Text& name) {
    // The outcome is set ahead of each step to what its failure means, so an early return already
    // carries the right reason; NoKey is the initial value.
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
    const fs::path folder = makeFreshFolder(workFolder, fileName);
    if (folder.empty()) {
        result.detail = "cannot create a folder in " + workFolder.string();
        return result;
    }
    const ExtractResult unpacked = extractArchive(archive, folder);
    std::error_code ignored;
    if (!unpacked.ok) {
        fs::remove_all(folder, ignored);
        result.detail = unpacked.refused;
        result.exceeded = unpacked.exceeded;
        if (unpacked.exceeded != ExtractLimit::None) result.outcome = Prepared::TooLarge;
        return result;
    }
    result.outcome = Prepared::NoExecutable;
    // Joined to the folder, an empty name or "." would mean the folder itself and not an entry in
    // it.
    if (fileName.empty() || fileName == ".") {
        fs::remove_all(folder, ignored);
        return result;
    }
    for (const ExtractedFile& file : unpacked.files) {
        // Whole relative paths are compared, so "sub/app" does not match "app"; a link of the
        // right name is refused too.
        if (file.name == fs::path(fileName) && isRegularFile(folder / file.name)) {
            result.outcome = Prepared::Ready;
            result.folder = folder;
            result.executable = folder / file.name;
            // Taken from the extraction result and not read back from disk, so that the install
            // can compare the file with it before using it.
            result.digest = file.digest;
            return result;
        }
    }
    fs::remove_all(folder, ignored);
    return result;
}

}  // namespace tarv::update
