#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>

namespace tarv::net {

// The time a pacer reads and waits on; tests give one that only moves when told.
class PacerClock {
  public:
    using Time = std::chrono::steady_clock::time_point;
    virtual ~PacerClock() = default;
    virtual Time now() = 0;
    // Until `until` or a stop request, whichever comes first; false when stopped.
    virtual bool waitUntil(Time until, std::stop_token stop) = 0;
};

// The steady clock, with waits a stop request ends at once.
class SteadyPacerClock final : public PacerClock {
  public:
    Time now() override;
    bool waitUntil(Time until, std::stop_token stop) override;
};

struct Pacing {
    int intervalMs = 0;     // least time between two requests of the run on average; 0: no bound
    int burst = 1;          // requests that may go at once after a quiet stretch (at least 1)
    bool adaptive = false;  // slow down when the drive says too fast, speed up again after
};

// Paces the requests of one run, from all of its workers: a token bucket (interval and
// burst), and in adaptive mode a rate that halves when the drive throttles (never below
// kFloorPerSecond), a pause before the next request, and a creep back up after quiet
// stretches, quickly to just below the rate that was throttled, then slowly past it.
// Thread-safe; each request reserves its own slot, so workers are served in turn.
class Pacer {
  public:
    static constexpr double kFloorPerSecond = 0.2;
    static constexpr std::chrono::milliseconds kQuietStretch{1000};
    static constexpr std::chrono::milliseconds kProbeStretch{5000};
    static constexpr std::chrono::milliseconds kFirstPause{1000};
    static constexpr std::chrono::milliseconds kLongestPause{60000};
    static constexpr std::chrono::milliseconds kNoticedWait{200};

    // changed, when given, runs (with no lock held) when a request begins or ends a wait of
    // kNoticedWait or more and when a throttle answer pauses the run, so a caption can say so.
    Pacer(const Pacing& pacing, PacerClock& clock, std::function<void()> changed = {});
    Pacer(const Pacer&) = delete;
    Pacer& operator=(const Pacer&) = delete;

    // Before a request: waits for its turn. False when a stop ended the wait; a request
    // whose turn has come goes, stop or not.
    bool acquire(std::stop_token stop);
    // The drive said too fast (or 429/503). asked: the pause the answer asks for, zero for
    // none (a growing one is taken). Only adaptive pacers slow down; every pacer pauses.
    void throttled(std::chrono::milliseconds asked = std::chrono::milliseconds(0));
    // A request got an answer that was not a throttle.
    void answered();

    struct State {
        bool pacing = false;                // the next request waits for the pacer
        std::chrono::milliseconds wait{0};  // how long, from now
        double ratePerSecond = 0;           // 0: no bound
        int throttles = 0;                  // throttle answers taken so far
        // The wait is the drive's: a pause it asked for, or a rate lowered below the one set.
        bool byDrive = false;
    };
    State state();

  private:
    bool slowDown(std::chrono::milliseconds asked);   // false for a throttle that says nothing new
    double measuredRate(PacerClock::Time now) const;  // under mutex_
    void setRate(double perSecond);                   // under mutex_

    PacerClock& clock_;
    const std::function<void()> changed_;
    const double configured_;  // requests per second from the interval, 0 for none
    const int burst_;
    const bool adaptive_;
    // Until its first throttle answer, a pacer with no bound and no adaptation lets every
    // request go at once and learns nothing from an answer: then neither takes the lock,
    // which every worker would take twice a request, and all at once when answers arrive
    // together.
    const bool unbounded_;
    std::mutex mutex_;
    double rate_;             // 0: no bound
    double ceiling_ = 0;      // the rate last throttled, 0 before any throttle
    PacerClock::Time tat_{};  // when the next request is due with an empty bucket
    PacerClock::Time pauseUntil_{};
    PacerClock::Time lastChange_{};  // of the rate
    PacerClock::Time lastThrottle_{};
    std::chrono::milliseconds nextPause_ = kFirstPause;
    std::atomic<int> throttles_{0};        // changed under mutex_; an unbounded pacer reads it without
    std::deque<PacerClock::Time> recent_;  // starts of the last requests, for the measured rate
};

// The wait before try `attempt` (2 for the first retry): base × 2^(attempt-2), at most
// longest, times a jitter factor from 0.5 to 1.5 (jitter01 in [0, 1)).
std::chrono::milliseconds backoffDelay(int attempt, std::chrono::milliseconds base,
                                       std::chrono::milliseconds longest, double jitter01);

}  // namespace tarv::net
