// Start-up work done once by whichever thread gets to it first: the start-up
// thread ahead of time, or the thread that needs the result.
#include "app/startup_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

TEST(StartupTask, TheWorkRunsOnceWhicheverThreadComesFirst)
{
    // Many rounds, so that both orders (and a true race) happen.
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> runs = 0;
        StartupTask<int> task([&runs] {
            ++runs;
            return 42;
        });
        std::thread ahead([&task] { task.runUnlessClaimed(); });
        if (round % 2 == 0)
            std::this_thread::yield();
        EXPECT_EQ(task.take(), 42);
        ahead.join();
        EXPECT_EQ(runs, 1) << "round " << round;
    }
}

TEST(StartupTask, TheCallerDoesTheWorkNobodyBegan)
{
    // No start-up thread at all: take() must not wait for one.
    int runs = 0;
    StartupTask<int> task([&runs] { return ++runs; });
    EXPECT_EQ(task.take(), 1);
    // A thread coming late finds the work claimed.
    std::thread late([&task] { task.runUnlessClaimed(); });
    late.join();
    EXPECT_EQ(runs, 1);
    // Taken once; asked again, the work is done anew.
    EXPECT_EQ(task.take(), 2);
}

TEST(StartupTask, TheWorksErrorReachesTheCallerFromEitherThread)
{
    for (const bool threadFirst : {true, false}) {
        SCOPED_TRACE(threadFirst ? "done by the start-up thread" : "done by the caller");
        StartupTask<int> task([]() -> int { throw std::runtime_error("damaged"); });
        if (threadFirst) {
            std::thread ahead([&task] { task.runUnlessClaimed(); });
            ahead.join();
        }
        EXPECT_THROW(task.take(), std::runtime_error);
    }
}

} // namespace
