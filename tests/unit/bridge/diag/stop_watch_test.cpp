#include "bridge/diag/stop_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Polls until `done` holds, for at most a second: the wall clock moves on in nanoseconds, or
// in the system's coarser ticks.
template <class Done>
bool waitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(StopWatch, ElapsedGrowsWhileRunningAndFreezesWhenStopped) {
    morva::diag::StopWatch w;
    EXPECT_EQ(w.GetElapsed(), 0);
    w.Start();
    auto a = w.GetElapsed();
    ASSERT_TRUE(waitUntil([&] { return w.GetElapsed() > a; })) << "the wall clock stands still";
    w.Stop();
    auto c = w.GetElapsed();
    const auto stoppedAt = morva::diag::wallClockNanos();
    ASSERT_TRUE(waitUntil([&] { return morva::diag::wallClockNanos() > stoppedAt; }));
    EXPECT_EQ(w.GetElapsed(), c);
    w.Reset();
    EXPECT_EQ(w.GetElapsed(), 0);
    EXPECT_FALSE(w.running);
    morva::diag::resetTimer(w);
    EXPECT_TRUE(w.running);
    EXPECT_EQ(w.stopTime, 0);
}

// The wall-clock record set back by an hour, as a clock change would: no limit moves.
TEST(StopWatch, AChangedWallClockRecordMovesNoElapsedTime) {
    morva::diag::StopWatch w;
    w.Start();
    w.startTime -= std::int64_t{3600} * 1000 * 1000 * 1000;
    EXPECT_LT(w.GetElapsed(), std::int64_t{60} * 1000 * 1000 * 1000);
    w.Stop();
    w.stopTime += std::int64_t{3600} * 1000 * 1000 * 1000;
    EXPECT_LT(w.GetElapsed(), std::int64_t{60} * 1000 * 1000 * 1000);
    EXPECT_GE(w.GetElapsed(), 0);
}

}  // namespace
