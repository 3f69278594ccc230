#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>

#include "jobs/worker_job.h"
#include "net/pacer.h"
#include "text/text.h"
#include "transfer/drive_protocol.h"

namespace tarv::platform {
class ShareList;
}

namespace tarv::transfer {

// The expiries a share may have, in days; 0 is for ever.
inline constexpr int kSharePeriods[] = {0, 1, 7, 30, 365};

// What 分享保存路径中的文件 asks for: the folder whose files and folders are shared, the expiry
// (one of kSharePeriods) and the code of every share.
struct ShareRequest {
    Text folder;
    int period = 7;
    Text code;
};

// Four letters or digits, as the drive takes a share's code.
bool isShareCode(const Text& code);
// A code of four random lower-case letters and digits.
Text randomShareCode();
// What the drive's errno to a share says, for the status: "×" and its words.
Text shareErrnoText(long long code);

// Shares every entry of one folder of the signed-in account's drive, one share each, on one
// worker: the folder is listed (every page), then each entry is shared behind the code, every
// request paced by the run's pacer and ended by its stop. Each share becomes a row of the
// list at once: the entry's name, "<link>?pwd=<code> <name>" and 分享状态 "√分享成功", or no
// link and what the drive said ("×" and the errno's words) with why in its detail.
class ShareJob {
  public:
    struct Progress {
        jobs::JobState state = jobs::JobState::Idle;
        std::uint64_t run = 0;
        int entries = 0;  // of the folder, once listed
        int made = 0;
        int failed = 0;
        bool listFailed = false;  // the folder could not be read: nothing was shared
        Text listWhy;
    };
    enum class Click { NotSignedIn, BadRequest, Started, Stopping };

    ShareJob(TransferSession session, platform::ShareList& rows, std::function<void()> changed,
             net::PacerClock* clock = nullptr);
    ~ShareJob();
    ShareJob(const ShareJob&) = delete;
    ShareJob& operator=(const ShareJob&) = delete;

    // Idle: starts sharing request.folder; running: asks the worker to stop.
    Click click(const ShareRequest& request);
    void stop() { workers_.requestStop(); }
    Progress progress() const;
    jobs::JobState state() const { return workers_.state(); }
    void waitUntilIdle() const { workers_.waitUntilIdle(); }

  private:
    void work(std::stop_token stop);

    TransferSession session_;
    platform::ShareList& rows_;
    std::function<void()> changed_;
    net::SteadyPacerClock steadyClock_;
    net::PacerClock& clock_;
    mutable std::mutex mutex_;
    Progress figures_;
    ShareRequest request_;
    jobs::WorkerJob workers_;  // last: its thread is joined before the rest goes
};

}  // namespace tarv::transfer
