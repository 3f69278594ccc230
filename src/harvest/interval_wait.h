#pragma once

#include <condition_variable>
#include <mutex>

namespace tarv::harvest {

// The pause before each share page. It runs on worker threads, so nothing on the
// screen waits for it, and it can be cut short: once cancelled, every wait (running
// or later) returns false at once, so no worker sits out a long interval while the
// process is ending.
class IntervalWait {
  public:
    // Waits milliseconds (at once for 0 or less); false when cancelled.
    bool wait(int milliseconds);
    void cancel();
    bool cancelled() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};

// The process-wide wait of the share readers, cancelled when the process exits.
IntervalWait& processWait();

}  // namespace tarv::harvest
