#include "jobs/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tarv::jobs {
namespace {

TEST(TaskGroup, RunsEachTaskOnAThreadOfItsOwn) {
    TaskGroup tasks;
    std::atomic<int> ran{0};
    std::atomic<bool> elsewhere{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tasks.run([&](std::stop_token) {
            if (std::this_thread::get_id() == caller) elsewhere = false;
            ++ran;
        }));
    tasks.waitAll();
    EXPECT_EQ(ran, 20);
    EXPECT_TRUE(elsewhere);
}

TEST(TaskGroup, RefusesAnEmptyTask) {
    TaskGroup tasks;
    EXPECT_FALSE(tasks.run({}));
}

TEST(TaskGroup, DestructionAsksRunningTasksToStopAndWaitsForThem) {
    std::atomic<bool> stopped{false};
    {
        TaskGroup tasks;
        tasks.run([&stopped](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = true;
        });
    }
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace tarv::jobs
