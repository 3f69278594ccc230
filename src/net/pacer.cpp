#include "net/pacer.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

namespace tarv::net {

namespace {

using Clock = PacerClock;
using std::chrono::duration;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr auto kRateWindow = std::chrono::seconds(2);

Clock::Time::duration secondsOf(double seconds) {
    return duration_cast<Clock::Time::duration>(duration<double>(seconds));
}

}  // namespace

Clock::Time SteadyPacerClock::now() {
    return std::chrono::steady_clock::now();
}

bool SteadyPacerClock::waitUntil(Time until, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, until, [] { return false; });
    return !stop.stop_requested();
}

Pacer::Pacer(const Pacing& pacing, PacerClock& clock, std::function<void()> changed)
    : clock_(clock),
      changed_(std::move(changed)),
      configured_(pacing.intervalMs > 0 ? 1000.0 / pacing.intervalMs : 0.0),
      burst_(std::max(1, pacing.burst)),
      adaptive_(pacing.adaptive),
      unbounded_(configured_ == 0 && !adaptive_),
      rate_(configured_) {}

bool Pacer::acquire(std::stop_token stop) {
    if (unbounded_ && throttles_.load(std::memory_order_acquire) == 0) return true;
    std::unique_lock lock(mutex_);
    Clock::Time now = clock_.now();
    Clock::Time slot = std::max(now, pauseUntil_);
    if (rate_ > 0) {
        // The generic cell rate algorithm: a request is due one interval after the one
        // before it, and up to burst - 1 intervals early after a quiet stretch.
        const auto interval = secondsOf(1.0 / rate_);
        if (tat_ < now) tat_ = now;
        slot = std::max(slot, tat_ - interval * (burst_ - 1));
        tat_ = std::max(tat_, slot) + interval;
    }
    const bool noticed = slot - now >= kNoticedWait;
    while (slot > now) {
        lock.unlock();
        if (noticed && changed_) changed_();
        if (!clock_.waitUntil(slot, stop)) return false;
        lock.lock();
        now = clock_.now();
        // A throttle answer that came in meanwhile pauses this request too.
        slot = std::max(slot, pauseUntil_);
    }
    if (noticed && changed_) {
        lock.unlock();
        changed_();
        lock.lock();
    }
    recent_.push_back(now);
    while (!recent_.empty() && recent_.front() < now - kRateWindow) recent_.pop_front();
    return true;
}

double Pacer::measuredRate(Clock::Time now) const {
    if (recent_.empty()) return kFloorPerSecond;
    const auto span = std::max<Clock::Time::duration>(now - recent_.front(), std::chrono::seconds(1));
    return static_cast<double>(recent_.size()) / duration<double>(span).count();
}

void Pacer::setRate(double perSecond) {
    rate_ = std::max(kFloorPerSecond, perSecond);
    if (configured_ > 0) rate_ = std::min(rate_, configured_);
}

void Pacer::throttled(milliseconds asked) {
    if (slowDown(asked) && changed_) changed_();
}

bool Pacer::slowDown(milliseconds asked) {
    std::lock_guard lock(mutex_);
    const Clock::Time now = clock_.now();
    throttles_.fetch_add(1, std::memory_order_release);
    // Requests sent before the last throttle answer come back throttled as well; they say
    // nothing new about the rate.
    if (throttles_ > 1 && now < lastThrottle_ + kQuietStretch) return false;
    lastThrottle_ = now;
    const milliseconds pause = asked.count() > 0 ? std::min(asked, kLongestPause) : nextPause_;
    nextPause_ = std::min(nextPause_ * 2, kLongestPause);
    pauseUntil_ = std::max(pauseUntil_, now + pause);
    tat_ = std::max(tat_, pauseUntil_);
    if (!adaptive_) return true;
    const double current = rate_ > 0 ? rate_ : measuredRate(now);
    ceiling_ = std::max(current, kFloorPerSecond);
    setRate(ceiling_ / 2);
    lastChange_ = pauseUntil_;
    return true;
}

void Pacer::answered() {
    if (unbounded_ && throttles_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard lock(mutex_);
    const Clock::Time now = clock_.now();
    if (now - lastThrottle_ >= kQuietStretch) nextPause_ = kFirstPause;
    if (!adaptive_ || rate_ <= 0 || ceiling_ <= 0) return;
    // Additive increase: quickly back to just below the rate that was throttled, then a
    // small step at a time past it, to find where the drive's limit is now.
    if (rate_ < 0.9 * ceiling_) {
        if (now - lastChange_ < kQuietStretch) return;
        setRate(std::min(0.9 * ceiling_, rate_ + ceiling_ / 4));
    } else {
        if (now - lastChange_ < kProbeStretch) return;
        setRate(rate_ + ceiling_ / 40);
    }
    lastChange_ = now;
}

Pacer::State Pacer::state() {
    std::lock_guard lock(mutex_);
    const Clock::Time now = clock_.now();
    Clock::Time due = pauseUntil_;
    if (rate_ > 0) due = std::max(due, tat_ - secondsOf(1.0 / rate_) * (burst_ - 1));
    State state;
    state.wait = std::max(milliseconds(0), duration_cast<milliseconds>(due - now));
    state.pacing = state.wait.count() > 0;
    state.ratePerSecond = rate_;
    state.throttles = throttles_.load(std::memory_order_relaxed);
    state.byDrive = pauseUntil_ > now || (rate_ > 0 && (configured_ <= 0 || rate_ < configured_));
    return state;
}

milliseconds backoffDelay(int attempt, milliseconds base, milliseconds longest, double jitter01) {
    milliseconds delay = base;
    for (int i = 2; i < attempt && delay < longest; ++i) delay *= 2;
    delay = std::min(delay, longest);
    const double factor = 0.5 + std::clamp(jitter01, 0.0, 1.0);
    return milliseconds(static_cast<long long>(static_cast<double>(delay.count()) * factor));
}

}  // namespace tarv::net
