#include "harvest/interval_wait.h"

#include <chrono>
#include <cstdlib>

namespace tarv::harvest {

bool IntervalWait::wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds > 0)
        wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return cancelled_; });
    return !cancelled_;
}

void IntervalWait::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

bool IntervalWait::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

IntervalWait& processWait() {
    // Never destroyed: detached workers may still be waiting on it while the process ends.
    static IntervalWait* const wait = [] {
        auto* created = new IntervalWait;
        std::atexit([] { processWait().cancel(); });
        return created;
    }();
    return *wait;
}

}  // namespace tarv::harvest
