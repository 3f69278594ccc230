#include "jobs/worker_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarv::jobs {
namespace {

// A job whose workers take numbered units until none is left or they are asked to stop,
// recording every state it announced.
class WorkerJobTest : public ::testing::Test {
  protected:
    WorkerJob::Work takeUnits(int units, std::chrono::milliseconds each = {}) {
        return [this, units, each](std::stop_token stop) {
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (stop.stop_requested() || next >= units) return;
                    done.insert(next++);
                }
                std::this_thread::sleep_for(each);
            }
        };
    }
    std::size_t doneCount() {
        std::lock_guard lock(mutex);
        return done.size();
    }
    std::vector<JobState> announced() {
        std::lock_guard lock(mutex);
        return states;
    }

    std::mutex mutex;
    int next = 0;
    std::set<int> done;
    std::vector<JobState> states;
    WorkerJob job{[this] {
        const JobState s = job.state();
        std::lock_guard lock(mutex);
        states.push_back(s);
    }};
};

TEST_F(WorkerJobTest, RunsEveryUnitOnceAndEndsIdle) {
    EXPECT_EQ(job.state(), JobState::Idle);
    ASSERT_TRUE(job.start(8, takeUnits(500)));
    job.waitUntilIdle();
    EXPECT_EQ(done.size(), 500u);
    EXPECT_EQ(job.state(), JobState::Idle);
    const auto states = announced();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), JobState::Idle);
}

TEST_F(WorkerJobTest, AStartWhileRunningIsRefused) {
    ASSERT_TRUE(job.start(2, takeUnits(40, std::chrono::milliseconds(5))));
    EXPECT_FALSE(job.start(2, takeUnits(40)));
    job.waitUntilIdle();
    EXPECT_EQ(done.size(), 40u);
    // Idle again: the next run starts, and joins the last run's threads first.
    next = 0;
    done.clear();
    ASSERT_TRUE(job.start(3, takeUnits(10)));
    job.waitUntilIdle();
    EXPECT_EQ(done.size(), 10u);
}

TEST_F(WorkerJobTest, StopEndsTheRunAfterTheUnitsInHand) {
    ASSERT_TRUE(job.start(2, takeUnits(1000, std::chrono::milliseconds(2))));
    while (doneCount() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(job.requestStop());
    EXPECT_NE(job.state(), JobState::Running);
    EXPECT_TRUE(job.requestStop());  // stopping stays stopping
    job.waitUntilIdle();
    EXPECT_LT(done.size(), 1000u);
    EXPECT_FALSE(job.requestStop());  // nothing to stop
    // Three announcements: the start, the stop and the end; the second request changed
    // nothing. (What each one reads may already be later: the workers go on meanwhile.)
    const auto states = announced();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[2], JobState::Idle);
}

TEST_F(WorkerJobTest, FewerThanOneWorkerIsOne) {
    ASSERT_TRUE(job.start(0, takeUnits(3)));
    job.waitUntilIdle();
    EXPECT_EQ(done.size(), 3u);
}

// Every worker runs on a thread of its own, none of them the caller's, however the job
// starts them.
TEST(WorkerJob, EachWorkerRunsOnItsOwnThread) {
    for (const int workers : {1, 2, 7, 64}) {
        std::mutex mutex;
        std::set<std::thread::id> seen;
        int calls = 0;
        WorkerJob job;
        ASSERT_TRUE(job.start(workers, [&](std::stop_token) {
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
            ++calls;
        }));
        job.waitUntilIdle();
        EXPECT_EQ(calls, workers) << workers;
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(workers)) << workers;
        EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u) << workers;
    }
}

TEST(WorkerJob, DestroyingARunningJobStopsAndJoinsItsWorkers) {
    std::atomic<int> returned{0};
    {
        WorkerJob job;
        job.start(4, [&returned](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++returned;
        });
    }
    EXPECT_EQ(returned, 4);
}

}  // namespace
}  // namespace tarv::jobs
