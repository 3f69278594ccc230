#include "transfer/link_folders.h"

#include <optional>
#include <string>

#include "text/converters.h"
#include "text/encoding.h"

namespace tarv::transfer {

namespace {

// Enough pages for any folder a run fills; a folder beyond them counts as unread.
constexpr int kMostPages = 100;

enum class Presence { Present, Absent, Unknown };

Presence folderPresence(const TransferSession& session, const Text& parent, const std::string& name) {
    for (int page = 1; page <= kMostPages; ++page) {
        const std::optional<FolderPage> listed = session.protocol.listFolderPage(session, parent, page);
        if (!listed) return Presence::Unknown;
        for (const FolderEntry& entry : listed->items)
            if (entry.isDir && entry.name == name) return Presence::Present;
        if (listed->entries < static_cast<std::size_t>(kFolderPageSize)) return Presence::Absent;
    }
    return Presence::Unknown;
}

}  // namespace

bool KnownFolders::has(const Text& path) const {
    std::lock_guard lock(mutex_);
    return paths_.contains(path);
}

void KnownFolders::add(const Text& path) {
    std::lock_guard lock(mutex_);
    paths_.insert(path);
}

void KnownFolders::clear() {
    std::lock_guard lock(mutex_);
    paths_.clear();
}

Text linkFolder(const Text& folder, const Text& rowNumber) {
    return folder.empty() ? rowNumber : folder + "/" + rowNumber;
}

bool ensureFolder(const TransferSession& session, const Text& path, KnownFolders& known, Text& why) {
    Text parent;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == Text::npos) end = path.size();
        const Text name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        const Text level = parent.empty() ? name : parent + "/" + name;
        if (!known.has(level)) {
            const Presence presence = folderPresence(session, parent, toUtf8(name));
            if (presence == Presence::Unknown) {
                why = TXT("文件夹 ") + level + TXT(" 读不出，没有创建");
                return false;
            }
            if (presence == Presence::Absent) {
                // A path other than the one asked for is a renamed copy: the folder was there
                // after all, and the files go into it.
                if (!session.protocol.createFolder(session, level)) {
                    why = TXT("无法创建文件夹 ") + level;
                    return false;
                }
            }
            known.add(level);
        }
        parent = level;
    }
    return true;
}

}  // namespace tarv::transfer
