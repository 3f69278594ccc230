#pragma once

#include <mutex>
#include <set>

#include "text/text.h"
#include "transfer/drive_protocol.h"

namespace tarv::transfer {

// The folders a run has found or made, so that each level is looked for once a run.
class KnownFolders {
  public:
    bool has(const Text& path) const;
    void add(const Text& path);
    void clear();

  private:
    mutable std::mutex mutex_;
    std::set<Text> paths_;
};

// The folder one row's files go into when every link has a folder of its own: the row's
// number below the save folder ("rorav_0102/17").
Text linkFolder(const Text& folder, const Text& rowNumber);

// Makes sure path (levels by "/", below the root) is a folder of the signed-in account's
// drive, one level at a time: each level is looked for by its exact name among the folders of
// its parent (every page), and created only when it is not there, since the drive answers a
// name that exists with a renamed copy. A level whose parent cannot be listed is not created.
// False, with why, when a level could not be had.
bool ensureFolder(const TransferSession& session, const Text& path, KnownFolders& known, Text& why);

}  // namespace tarv::transfer
