#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "jobs/worker_job.h"
#include "text/text.h"

namespace tarv::platform {
class ShareList;
struct Settings;
}  // namespace tarv::platform

namespace tarv::harvest {

// What a click asks for: the user whose shares are fetched, the pages skipped before the
// first one read, the workers (at least one) and the pause before each page.
struct FetchRequest {
    Text uk;
    int firstPage = 0;
    int workers = 1;
    int intervalMs = 0;
};

// The share fetch: many workers read the share pages of one user into the list. It has
// its own lock and counters, apart from the transfer run's.
class FetchJob {
  public:
    struct Events {
        // State, probe or progress changed. Runs on the thread that made the change, with no
        // lock held; it must not wait for the GUI thread.
        std::function<void()> changed;
        // A start was refused: a transfer run is active, and a fetch would clear the rows it
        // writes to.
        std::function<void()> refused;
        // A run started with these figures (workers raised to one where fewer were asked).
        std::function<void(const FetchRequest& effective)> started;
    };
    struct Progress {
        jobs::JobState state = jobs::JobState::Idle;
        bool probing = false;
        std::uint64_t run = 0;  // counts the starts: 0 before the first
        Text shareUk;
        Text shareCountText;
        int pageTotal = 0;
        int nextIndex = 0;         // pages handed out so far, counting the skipped ones
        bool pageClaimed = false;  // a worker of this run has taken a page: nextIndex is the newest
        int lastRow = -1;          // the newest row appended by this run, -1 before any
    };

    // transferActive tells whether a transfer run is going (a start is then refused).
    FetchJob(const platform::Settings& settings, platform::ShareList& rows,
             std::function<bool()> transferActive, Events events);
    ~FetchJob();
    FetchJob(const FetchJob&) = delete;
    FetchJob& operator=(const FetchJob&) = delete;

    // The start/stop button. Probes the user's first share page for the share count on a
    // thread of the job and returns at once; then, when there are shares, an idle job
    // clears the list and starts, a running one is asked to stop. No uk: nothing. False
    // when the click is ignored: no uk, or a probe is still under way.
    bool click(const FetchRequest& request);
    Progress progress() const;
    jobs::JobState state() const { return workers_.state(); }
    // The pause of the last start; the keyword search pauses as long.
    int intervalMs() const;
    // Until the probe has decided and the workers have returned (tests, shutdown).
    void waitUntilIdle();

  private:
    void probe(FetchRequest request, std::stop_token cancel);
    void startRun(const FetchRequest& request);
    void work(std::stop_token stop);
    void notify() const;

    const platform::Settings& settings_;
    platform::ShareList& rows_;
    std::function<bool()> transferActive_;
    Events events_;

    mutable std::mutex mutex_;  // the figures below
    Progress figures_;
    int intervalMs_ = 0;
    std::stop_source shutdown_;  // ends pauses and requests in flight when the job goes

    std::mutex clickMutex_;  // one click at a time hands over the probe thread
    std::jthread probe_;
    jobs::WorkerJob workers_;  // last: its threads are joined before the rest goes
};

// ceil(count ÷ 20) of the share count as the page states it; 0 for no share or no count.
int pageTotalOf(const Text& shareCountText);

}  // namespace tarv::harvest
