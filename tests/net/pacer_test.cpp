// The pacer and the back-off on a clock that moves only when a wait asks it to.
#include "net/pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarv::net {
namespace {

using std::chrono::milliseconds;

class FakeClock final : public PacerClock {
  public:
    Time now() override { return now_; }
    bool waitUntil(Time until, std::stop_token stop) override {
        if (stop.stop_requested()) return false;
        if (until > now_) {
            waits.push_back(std::chrono::duration_cast<milliseconds>(until - now_));
            now_ = until;
        }
        return true;
    }
    void advance(milliseconds by) { now_ += by; }
    long long elapsedMs() const { return std::chrono::duration_cast<milliseconds>(now_ - Time{}).count(); }

    std::vector<milliseconds> waits;

  private:
    Time now_{};
};

// When each of count requests goes out, in milliseconds of the fake clock.
std::vector<long long> sendTimes(Pacer& pacer, FakeClock& clock, int count) {
    std::vector<long long> times;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(pacer.acquire({}));
        times.push_back(clock.elapsedMs());
    }
    return times;
}

TEST(Pacer, WithoutBoundsNothingWaits) {
    FakeClock clock;
    Pacer pacer({}, clock);
    EXPECT_EQ(sendTimes(pacer, clock, 5), (std::vector<long long>{0, 0, 0, 0, 0}));
    EXPECT_TRUE(clock.waits.empty());
    // Until a throttle answer: from then on its pause holds every request.
    pacer.answered();
    pacer.throttled();
    EXPECT_EQ(sendTimes(pacer, clock, 2), (std::vector<long long>{1000, 1000}));
}

TEST(Pacer, IntervalAndBurstAreATokenBucket) {
    struct Case {
        Pacing pacing;
        std::vector<long long> times;
    };
    const Case cases[] = {
        {{.intervalMs = 100, .burst = 1}, {0, 100, 200, 300}},
        {{.intervalMs = 100, .burst = 3}, {0, 0, 0, 100, 200}},
        {{.intervalMs = 250, .burst = 2}, {0, 0, 250, 500}},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        Pacer pacer(c.pacing, clock);
        EXPECT_EQ(sendTimes(pacer, clock, static_cast<int>(c.times.size())), c.times)
            << c.pacing.intervalMs << "/" << c.pacing.burst;
    }
    // A quiet stretch fills the bucket again, up to the burst.
    FakeClock clock;
    Pacer pacer({.intervalMs = 100, .burst = 2}, clock);
    sendTimes(pacer, clock, 4);
    clock.advance(milliseconds(1000));
    EXPECT_EQ(sendTimes(pacer, clock, 3), (std::vector<long long>{1200, 1200, 1300}));
}

TEST(Pacer, AStopEndsAWait) {
    FakeClock clock;
    Pacer pacer({.intervalMs = 1000}, clock);
    ASSERT_TRUE(pacer.acquire({}));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(pacer.acquire(stop.get_token()));
}

TEST(Pacer, AThrottlePausesWithAGrowingDelayOrTheOneAsked) {
    FakeClock clock;
    Pacer pacer({}, clock);
    pacer.throttled();
    EXPECT_TRUE(pacer.state().pacing);
    EXPECT_EQ(pacer.state().wait, Pacer::kFirstPause);
    EXPECT_EQ(sendTimes(pacer, clock, 1), (std::vector<long long>{1000}));
    // Answers to requests that were already out say nothing new.
    pacer.throttled();
    clock.advance(milliseconds(500));
    pacer.throttled();
    EXPECT_EQ(sendTimes(pacer, clock, 1), (std::vector<long long>{3000}));
    clock.advance(milliseconds(5000));
    pacer.throttled(milliseconds(10000));
    EXPECT_EQ(pacer.state().wait, milliseconds(10000));
    EXPECT_EQ(pacer.state().throttles, 4);
}

TEST(Pacer, AdaptiveHalvesTheRateAndCreepsBackUp) {
    FakeClock clock;
    Pacer pacer({.intervalMs = 100, .burst = 1, .adaptive = true}, clock);
    EXPECT_DOUBLE_EQ(pacer.state().ratePerSecond, 10);
    sendTimes(pacer, clock, 3);
    pacer.throttled();
    EXPECT_DOUBLE_EQ(pacer.state().ratePerSecond, 5);
    // After the pause requests go out at the halved rate.
    const auto after = sendTimes(pacer, clock, 3);
    EXPECT_EQ(after[2] - after[1], 200);
    // A quiet stretch steps back up to just below the throttled rate, never past the
    // interval's own bound.
    std::vector<double> rates;
    for (int i = 0; i < 8; ++i) {
        clock.advance(Pacer::kProbeStretch);
        pacer.answered();
        rates.push_back(pacer.state().ratePerSecond);
    }
    EXPECT_DOUBLE_EQ(rates[0], 7.5);
    EXPECT_DOUBLE_EQ(rates[1], 9);
    EXPECT_DOUBLE_EQ(rates[2], 9.25);
    EXPECT_DOUBLE_EQ(rates.back(), 10);

    // Never below the floor, however often it is throttled.
    for (int i = 0; i < 40; ++i) {
        clock.advance(milliseconds(Pacer::kLongestPause));
        pacer.throttled();
    }
    EXPECT_DOUBLE_EQ(pacer.state().ratePerSecond, Pacer::kFloorPerSecond);
}

TEST(Pacer, AdaptiveWithoutAnIntervalStartsFromTheMeasuredRate) {
    FakeClock clock;
    Pacer pacer({.adaptive = true}, clock);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pacer.acquire({}));
        clock.advance(milliseconds(100));
    }
    pacer.throttled();
    // Twenty requests in the last two seconds: ten a second, halved.
    EXPECT_NEAR(pacer.state().ratePerSecond, 5, 0.5);
}

TEST(Backoff, DoublesPerTryUpToTheLongestWithJitter) {
    struct Case {
        int attempt;
        double jitter;
        long long ms;
    };
    const Case cases[] = {
        {2, 0.5, 1000}, {3, 0.5, 2000}, {4, 0.5, 4000},  {5, 0.5, 8000},   {9, 0.5, 30000},
        {2, 0.0, 500},  {2, 1.0, 1500}, {3, 0.25, 1500}, {40, 1.0, 45000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backoffDelay(c.attempt, milliseconds(1000), milliseconds(30000), c.jitter).count(), c.ms)
            << c.attempt << " " << c.jitter;
}

}  // namespace
}  // namespace tarv::net
