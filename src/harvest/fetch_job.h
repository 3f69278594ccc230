#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "jobs/worker_job.h"
#include "net/pacer.h"
#include "text/text.h"

namespace tarv::net {
class Network;
}
namespace tarv::platform {
class ShareList;
struct Settings;
}  // namespace tarv::platform

namespace tarv::harvest {

struct SharePage;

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
    // Why a probe found nothing to list.
    enum class NothingListed {
        NoAnswer,      // the page could not be read
        NoShareData,   // the page held neither share records nor a share count
        DriveRefused,  // the drive answered with an error (a non-zero errno) instead of the page
    };
    struct Events {
        // State, probe or progress changed. Runs on the thread that made the change, with no
        // lock held; it must not wait for the GUI thread.
        std::function<void()> changed;
        // A start was refused: a transfer run is active, and a fetch would clear the rows it
        // writes to.
        std::function<void()> refused;
        // A run started with these figures (workers raised to one where fewer were asked).
        std::function<void(const FetchRequest& effective)> started;
        // The probe's page held neither records nor a count: an idle job has cleared the list
        // as a start does. Runs on the probe thread with no lock held; it may wait.
        std::function<void(NothingListed why)> nothingListed;
        // The probe's page stated a share count no drive user has (too large, negative, not a
        // whole number): nothing was started. Runs on the probe thread with no lock held.
        std::function<void()> implausibleCount;
    };
    // How the newest first-page check of a click ended.
    enum class CheckEnd {
        None,         // no check yet, or it still runs
        Started,      // a run started
        Stopped,      // a click stopped the check
        NoShares,     // the user states no share
        Implausible,  // the count was no drive user's
        NothingRead,  // the page held neither records nor a count, or could not be read
        Refused,      // a transfer run is active
    };
    struct Progress {
        jobs::JobState state = jobs::JobState::Idle;
        bool probing = false;
        bool probeStopping = false;  // a click has asked the running check to stop
        std::uint64_t checks = 0;    // counts the checks begun: 0 before the first
        Text checkedUk;              // whose shares the newest check looks at
        CheckEnd checkEnd = CheckEnd::None;
        std::uint64_t run = 0;  // counts the starts: 0 before the first
        Text shareUk;
        Text shareCountText;
        int pageTotal = 0;
        int nextIndex = 0;         // pages handed out so far, counting the skipped ones
        bool pageClaimed = false;  // a worker of this run has taken a page: nextIndex is the newest
        int lastRow = -1;          // the newest row appended by this run, -1 before any
        int skippedRecords = 0;    // records of this run that gave no row
        int duplicateShares = 0;   // records of this run whose share the list held already
        int lostPages = 0;         // pages that failed every try or a stop cut short
        Text lostWhy;              // what the last of them failed with
        Text probeFailure;         // why the last probe got no page; empty when it got one
        net::Pacer::State pacing;  // the run's pacer as it is now
    };

    // transferActive tells whether a transfer run is going (a start is then refused). Every
    // request of the job, the check's and the workers', goes through network, which must
    // outlive the job.
    FetchJob(const platform::Settings& settings, const net::Network& network, platform::ShareList& rows,
             std::function<bool()> transferActive, Events events);
    ~FetchJob();
    FetchJob(const FetchJob&) = delete;
    FetchJob& operator=(const FetchJob&) = delete;

    // The start/stop button. A running job, or a check still under way, is asked to stop at
    // once: a stop must not wait for the drive to answer. An idle job probes the user's first
    // share page for the share count on a thread of the job and returns at once; then, when
    // there are shares, it clears the list and starts. False when the click is ignored: an
    // idle job and no uk.
    bool click(const FetchRequest& request);
    Progress progress() const;
    jobs::JobState state() const { return workers_.state(); }
    // The state with the click's check counted in: a check under way is Running, one asked to
    // stop is Stopping, as a run would be.
    jobs::JobState stateWithCheck() const;
    // Reads again the pages the last run lost, appending their shares to the list as it is.
    // False when running, or when no page was lost.
    bool refetchLost();
    // The pause of the last start; the keyword search pauses as long.
    int intervalMs() const;
    // Until the probe has decided and the workers have returned (tests, shutdown).
    void waitUntilIdle();

  private:
    void probe(const FetchRequest& request, std::stop_token cancel);
    // False when a transfer run refused it.
    bool startRun(const FetchRequest& request);
    bool clearList();
    void notePage(int page, bool hadRecords);
    void work(std::stop_token stop);
    // The next page to read; nothing when none is left for this worker.
    std::optional<int> claim(std::stop_token stop, Text& uk, int& interval);
    void startWorkers(int workers);
    void notify() const;

    const platform::Settings& settings_;
    const net::Network& network_;
    platform::ShareList& rows_;
    std::function<bool()> transferActive_;
    Events events_;

    mutable std::mutex mutex_;  // the figures below
    Progress figures_;
    int intervalMs_ = 0;
    // Where the pages ran out, whatever the count claimed: the newest page that held records,
    // the pages past it that held none, and whether enough of those came back in a row.
    int lastDelivered_ = 0;
    std::set<int> emptyPages_;
    bool runOut_ = false;
    std::deque<int> again_;  // pages a refetch reads
    std::vector<int> lost_;  // pages of the last run that were not read
    int workerCount_ = 1;
    std::mt19937 random_{std::random_device{}()};
    net::SteadyPacerClock clock_;
    std::shared_ptr<net::Pacer> pacer_;  // the run's; replaced at each start
    std::stop_source shutdown_;          // ends pauses and requests in flight when the job goes
    std::stop_source probeStop_;         // the running check's; under mutex_

    std::mutex clickMutex_;  // one click at a time hands over the probe thread
    std::jthread probe_;
    jobs::WorkerJob workers_;  // last: its threads are joined before the rest goes
};

// What reading one page gave: the index of the last row it appended (-1 for none), the
// records the page held and the ones among them that gave no row.
struct PageRead {
    int lastRow = -1;
    int records = 0;
    int skipped = 0;
    int duplicates = 0;  // records whose share the list held already
    // No share page came: the request failed, or the answer held no records array (a
    // garbled or foreign page). failure says why.
    bool failed = false;
    Text failure;
};

// One page (1 for the first) of the public shares of user uk, read and appended to the share
// list one row per share: running number, title, share time, share link. Nothing when
// cancelled before the page was read. Blocks its thread; call it on a worker thread.
// skipRepeated as appendShares.
std::optional<PageRead> fetchSharePage(const platform::Settings& settings, platform::ShareList& rows,
                                       const Text& uk, const Text& page, std::stop_token cancel = {},
                                       bool skipRepeated = false);

// Appends the shares of a page to the share list under one lock, one row each: running
// number, title, share time, share link on the drive at base. With skipRepeated, a share the
// list holds already is left out and counted in duplicates.
PageRead appendShares(platform::ShareList& rows, const Text& base, const SharePage& page,
                      bool skipRepeated = false);

// More shares than one user is believed to have: a page that claims more is not followed.
inline constexpr int kMostSharesBelieved = 10'000'000;
// Pages in a row past the last one with records that end a run, so that a transient failure
// of one page does not cut the list short.
inline constexpr int kEmptyPagesToEnd = 3;

// A fetch's state with its click's check counted in: a check under way is Running, one asked
// to stop is Stopping, as a run would be.
jobs::JobState stateWithCheck(jobs::JobState state, bool probing, bool probeStopping);

// The share count as the page states it, when it is a plausible one: decimal digits (blanks
// around them aside) up to kMostSharesBelieved. Nothing for an empty text or any other.
std::optional<int> shareCountOf(const Text& shareCountText);
// ceil(count ÷ 20) of the share count as the page states it; 0 for no share, no count or
// one that is not plausible.
int pageTotalOf(const Text& shareCountText);

}  // namespace tarv::harvest
