#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "jobs/worker_job.h"
#include "transfer/transfer_protocol.h"

namespace tarv::platform {
class ShareList;
}

namespace tarv::transfer {

// What a start asks for: the first row (0-based; below 0 counts as 0), the workers (at
// least one) and the drive folder the shares go into.
struct TransferRequest {
    int startRow = 0;
    int workers = 1;
    Text folder;
};

// The transfer run: many workers transfer the list's rows, each writing its row's status.
// It has its own lock and counters, apart from the share fetch's.
class TransferJob {
  public:
    // The figures of the current or last run.
    struct Progress {
        jobs::JobState state = jobs::JobState::Idle;
        std::uint64_t run = 0;  // counts the starts: 0 before the first
        int rowCount = 0;
        int nextIndex = 0;
        int threadCount = 0;
        int successCount = 0;
        int failureCount = 0;
    };
    enum class Click { NotSignedIn, NoRows, Started, Stopping };

    // changed runs after every change of state or count, on the thread that made it, with
    // no lock held; it must not wait for the GUI thread.
    TransferJob(TransferSession session, platform::ShareList& rows, std::function<void()> changed);
    ~TransferJob();
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    // The start/stop button. Idle: transfers the rows from request.startRow on; running:
    // asks the workers to stop after the rows in hand. Every click that gets past the
    // sign-in test refreshes the row count of the run, so a stop lets the workers' end test
    // see the list as it is now. Returns at once.
    Click click(const TransferRequest& request);
    Progress progress() const;
    jobs::JobState state() const { return workers_.state(); }
    void waitUntilIdle() const { workers_.waitUntilIdle(); }

  private:
    void work(std::stop_token stop);

    TransferSession session_;
    platform::ShareList& rows_;
    std::function<void()> changed_;
    mutable std::mutex mutex_;  // orders the end test and the taking of rows; guards the figures
    Progress figures_;
    Text folder_;
    jobs::WorkerJob workers_;  // last: its threads are joined before the rest goes
};

// Transfers the share of one row and writes its status to that share's row, wherever a
// sort or the filter has moved it by now; nowhere when it has been deleted. True on success.
bool transferRow(const TransferSession& session, platform::ShareList& rows, std::uint64_t id,
                 const Text& folder);

// The row menu's "转存选中文件到我的网盘": the ticked rows, one after the other, on the calling
// thread; shown(row) after each, with the row's index as it is then. Stops early on stop.
void transferTickedRows(const TransferSession& session, platform::ShareList& rows, const Text& folder,
                        const std::function<void(int row)>& shown, std::stop_token stop = {});

// 开始筛选: removes the rows whose share is now in the drive (transferred, or already
// there) and renumbers the rest.
void filterFinishedRows(platform::ShareList& rows);

}  // namespace tarv::transfer
