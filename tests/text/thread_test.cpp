#include "text/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace tarv {
namespace {

TEST(StartThread, RunsTheRoutineOnAnotherThread) {
    std::promise<std::thread::id> ran;
    auto result = ran.get_future();
    ASSERT_TRUE(startThread([&ran] { ran.set_value(std::this_thread::get_id()); }));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(result.get(), std::this_thread::get_id());
}

TEST(StartThread, RefusesAnEmptyRoutine) {
    EXPECT_FALSE(startThread({}));
}

}  // namespace
}  // namespace tarv
