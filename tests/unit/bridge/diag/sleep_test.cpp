/*
 * Checks that sleepDuration multiplies by 1000 only for the exact unit "s" and takes the count as
 * milliseconds for the other units tried.
 */
#include "bridge/diag/sleep.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(Sleep, UnitSecondsOnlyWhenExactlyS) {
    using std::chrono::milliseconds;
    EXPECT_EQ(morva::diag::sleepDuration(2, "s"), milliseconds(2000));
    EXPECT_EQ(morva::diag::sleepDuration(2, "ms"), milliseconds(2));
    EXPECT_EQ(morva::diag::sleepDuration(2, "S"), milliseconds(2));
    EXPECT_EQ(morva::diag::sleepDuration(2, ""), milliseconds(2));
    EXPECT_EQ(morva::diag::sleepDuration(500, "m"), milliseconds(500));
    EXPECT_EQ(morva::diag::sleepDuration(0, "s"), milliseconds(0));
    // A negative count becomes zero, not a negative duration.
    EXPECT_EQ(morva::diag::sleepDuration(-5, "s"), milliseconds(0));
}

}  // namespace
