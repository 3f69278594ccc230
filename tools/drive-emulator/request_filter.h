#pragma once
// The emulator's fault and limit layer: a filter in front of the site that breaks, throttles
// or blocks requests the way a real drive and a real network do, so the program's retries,
// pacing and pauses can be exercised.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "internal.h"

namespace tarv::emulator::detail {

// "500", "drop", "stall", "garbage", "lost" or "mixed" (one of them at random), optionally
// with a rate: "500@10%".
// drop, stall and 500 come before the site sees the request; garbage and lost after it
// acted (a garbled 200, a connection closed instead of the answer).
FaultRule parseFault(const std::string& text);  // throws std::invalid_argument

class RequestFilter {
  public:
    explicit RequestFilter(unsigned seed) : random_(seed) {}

    // path "*" stands for every path of the drive; an empty kind removes the rule.
    void setFault(const std::string& path, const FaultRule& rule);
    void setRateLimit(const RateLimit& limit);
    void setAddressBlock(const AddressBlock& block);
    FilterCounts counts() const;

    // The answer to r: the site's (through site), or what a rule makes of it.
    Response answer(const Request& r, const std::function<Response()>& site);

  private:
    using Clock = std::chrono::steady_clock;
    bool roll(double percent);                // under mutex_
    bool takeToken(const std::string& path);  // under mutex_: false when the bucket is empty

    mutable std::mutex mutex_;
    std::mt19937 random_;
    std::map<std::string, FaultRule> faults_;
    RateLimit limit_;
    double tokens_ = 0;
    Clock::time_point refilled_{};
    AddressBlock block_;
    int transfersSinceBlock_ = 0;
    Clock::time_point blockedUntil_{};
    FilterCounts counts_;
};

}  // namespace tarv::emulator::detail
