#include "bridge/diag/debug_switch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(DebugSwitch, FlipReportsTheStateItProduced) {
    morva::diag::DebugSwitch debug;
    EXPECT_FALSE(debug.isOn());
    EXPECT_TRUE(debug.flip());
    EXPECT_TRUE(debug.isOn());
    EXPECT_FALSE(debug.flip());
    EXPECT_FALSE(debug.isOn());
}

TEST(DebugSwitch, ConcurrentFlipsReportOneOnAndOneOff) {
    for (int round = 0; round < 200; ++round) {
        morva::diag::DebugSwitch debug;
        std::atomic<int> on{0};
        std::thread a([&] { on += debug.flip(); });
        std::thread b([&] { on += debug.flip(); });
        a.join();
        b.join();
        EXPECT_EQ(on.load(), 1);
        EXPECT_FALSE(debug.isOn());
    }
}

TEST(DebugSwitch, CountsItsSwitchOnsOnly) {
    morva::diag::DebugSwitch debug;
    EXPECT_EQ(debug.switchOns(), 0u);
    const std::vector<unsigned> afterEachFlip = {1, 1, 2, 2, 3};
    for (unsigned expected : afterEachFlip) {
        debug.flip();
        EXPECT_EQ(debug.switchOns(), expected);
    }
}

}  // namespace
