/*
 * Checks how the simulator makes frame bytes readable and how it appends them to a log file.
 */
#include "sim/console.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(SimConsole, EscapesFramesSoEveryByteCanBeToldApart) {
    using namespace std::string_literals;
    // Doubling the backslash keeps a literal \x00 in the text distinct from an escaped zero byte.
    EXPECT_EQ(morva::sim::escapeBytes("{\"a\":\"\\n\"}\0"s), "{\"a\":\"\\\\n\"}\\x00");
    EXPECT_EQ(morva::sim::escapeBytes("x\n\x7f\xd0\xb0"s), "x\\x0a\\x7f\\xd0\\xb0");
    // Notes keep backslashes and UTF-8 text.
    EXPECT_EQ(morva::sim::printable("\\n\xd0\xb0\x01"s), "\\n\xd0\xb0\\x01");
}

TEST(SimConsole, FrameLogAppendsOneLinePerFrame) {
    testsupport::TempDir dir("sim-frame-log");
    const auto path = dir / "frames.txt";
    // Existing content shows that opening the log appends and does not truncate.
    dir.write("frames.txt", "before\n");
    {
        morva::sim::FrameLog log;
        std::string error;
        ASSERT_TRUE(log.open(path.string(), error)) << error;
        // The explicit length is needed, as a view built from the pointer alone would be empty.
        log.record(std::string_view("\0", 1));
        log.record(std::string_view("{}\0", 3));
    }
    EXPECT_EQ(dir.read("frames.txt"), "before\n\\x00\n{}\\x00\n");
}

}  // namespace
