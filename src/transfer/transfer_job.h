#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "jobs/worker_job.h"
#include "net/pacer.h"
#include "transfer/drive_protocol.h"
#include "transfer/link_folders.h"
#include "transfer/retry_policy.h"

#include "platform/share_list.h"

namespace tarv::transfer {

// What a start asks for: the first row (0-based; below 0 counts as 0), the workers (at
// least one) and the drive folder the shares go into.
struct TransferRequest {
    int startRow = 0;
    int workers = 1;
    Text folder;
    // A check: each row's share is read (DriveProtocol::readShare) and no transfer is sent.
    bool check = false;
    // These rows alone, in this order, when not empty (startRow then counts in them).
    std::vector<platform::RowId> only{};
};

// The transfer run: many workers transfer the list's rows, each writing its row's status.
// It has its own lock and counters, apart from the share fetch's. Every request of a run
// goes through one pacer; transient failures are tried again (see transferWithRetries);
// signs of a blocked address pause the run until resume() or a stop.
class TransferJob {
  public:
    // The figures of the current or last run.
    struct Progress {
        jobs::JobState state = jobs::JobState::Idle;
        std::uint64_t run = 0;  // counts the starts: 0 before the first
        bool checking = false;  // the run checks its rows' links, and transfers nothing
        int rowCount = 0;
        int nextIndex = 0;
        int threadCount = 0;
        int successCount = 0;
        int failureCount = 0;
        int existsCount = 0;       // of the failures, shares the drive held already
        int stoppedCount = 0;      // rows a stop cut short: not failures
        int repeatedCount = 0;     // rows whose share another row of the run holds
        bool paused = false;       // the run waits for resume() or a stop
        Text pauseReason;          // why, for the caption
        std::uint64_t pauses = 0;  // counts the pauses of the job
        bool resumable = false;    // idle, and the last run left rows undone
        net::Pacer::State pacing;  // the run's pacer as it is now
    };
    enum class Click { NotSignedIn, NoRows, Started, Stopping };

    // changed runs after every change of state or count, on the thread that made it, with
    // no lock held; it must not wait for the GUI thread. clock: the pacer's and the
    // back-off's (the steady clock when null).
    TransferJob(TransferSession session, platform::ShareList& rows, std::function<void()> changed,
                net::PacerClock* clock = nullptr);
    ~TransferJob();
    TransferJob(const TransferJob&) = delete;
    TransferJob& operator=(const TransferJob&) = delete;

    // The start/stop button. Idle: transfers the rows from request.startRow on; running:
    // asks the workers to stop; the requests in flight end within about a second and their
    // rows say 已停止. Every click that gets past the sign-in test refreshes the row count
    // of the run, so a stop lets the workers' end test see the list as it is now. Returns
    // at once.
    Click click(const TransferRequest& request);
    // Continues the last run where it stopped: the rows it finished are not sent again.
    // False when running, or when the last run left nothing to do.
    bool resume();
    // A paused run goes on (the row that hit the block is tried again first).
    void unpause();
    // What 继续上次转存 needs of the last run, while it runs or when it left rows undone (rows
    // by id); nothing otherwise.
    struct ResumeState {
        TransferRequest request;
        std::vector<std::uint64_t> finished;  // rows that need no further try
        std::vector<std::uint64_t> again;     // rows a block handed back, first
    };
    std::optional<ResumeState> resumeState() const;
    // An idle job takes a kept run's state: 继续上次转存 then goes on with it.
    void restoreResumeState(const ResumeState& state);
    // Asks a running job to stop, from any thread; nothing when idle.
    void stop() { workers_.requestStop(); }
    Progress progress() const;
    jobs::JobState state() const { return workers_.state(); }
    void waitUntilIdle() const { workers_.waitUntilIdle(); }

  private:
    void start(int workers);
    void work(std::stop_token stop);
    // The next row to send, after waiting out a pause; 0 when the run is over for this worker.
    std::uint64_t claim(std::stop_token stop, Text& folder);
    void pause(const Text& reason);

    TransferSession session_;
    platform::ShareList& rows_;
    std::function<void()> changed_;
    net::SteadyPacerClock steadyClock_;
    net::PacerClock& clock_;
    const RunPolicy policy_;
    mutable std::mutex mutex_;  // orders the end test and the taking of rows; guards the figures
    std::condition_variable_any unpaused_;
    Progress figures_;
    Text folder_;
    TransferRequest last_;
    std::set<std::uint64_t> finished_;  // rows of the last run that need no further try
    // The shares the last run has taken, each with the row that took it: one share is sent
    // once however many rows hold it.
    std::unordered_map<std::string, std::uint64_t> taken_;
    KnownFolders linkFolders_;         // the rows' own folders the last run found or made
    std::deque<std::uint64_t> again_;  // rows a block handed back
    int streak_ = 0;                   // rows in a row that failed the same transient way
    int workersBegun_ = 0;             // of this run, which names each worker in the exchange log
    std::mt19937 random_{std::random_device{}()};
    std::shared_ptr<net::Pacer> pacer_;  // the run's; replaced at each start
    jobs::WorkerJob workers_;            // last: its threads are joined before the rest goes
};

// The row menu's 转存选中文件到我的网盘 and the run, with [transfer] folderPerLink, put each row's
// files into a folder of its own below the save folder, named by the row's number then.

// Transfers the share of one row and writes its status to that share's row, wherever a
// sort or the filter has moved it by now; nowhere when it has been deleted. True on success.
bool transferRow(const TransferSession& session, platform::ShareList& rows, std::uint64_t id,
                 const Text& folder);

// The row menu's "转存选中文件到我的网盘": the ticked rows, one after the other, on the calling
// thread, with the run's pacing and retries; shown(row) after each, with the row's index as
// it is then. Stops early on stop.
void transferTickedRows(const TransferSession& session, platform::ShareList& rows, const Text& folder,
                        const std::function<void(int row)>& shown, std::stop_token stop = {});

// 开始筛选: removes the rows whose share is now in the drive (transferred, or already
// there) or that repeat another row's share, and renumbers the rest.
void filterFinishedRows(platform::ShareList& rows);

}  // namespace tarv::transfer
