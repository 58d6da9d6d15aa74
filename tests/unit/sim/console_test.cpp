#include "sim/console.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(SimConsole, EscapesFramesSoEveryByteCanBeToldApart) {
    using namespace std::string_literals;
    EXPECT_EQ(sim::escapeBytes("{\"a\":\"\\n\"}\0"s), "{\"a\":\"\\\\n\"}\\x00");
    EXPECT_EQ(sim::escapeBytes("x\n\x7f\xd0\xb0"s), "x\\x0a\\x7f\\xd0\\xb0");
    // Notes keep backslashes and UTF-8 text.
    EXPECT_EQ(sim::printable("\\n\xd0\xb0\x01"s), "\\n\xd0\xb0\\x01");
}

TEST(SimConsole, FrameLogAppendsOneLinePerFrame) {
    auto path = std::filesystem::temp_directory_path() /
                ("sim-frame-log-" + std::to_string(::getpid()) + ".txt");
    { std::ofstream(path) << "before\n"; }
    {
        sim::FrameLog log;
        std::string error;
        ASSERT_TRUE(log.open(path.string(), error)) << error;
        log.record(std::string_view("\0", 1));
        log.record(std::string_view("{}\0", 3));
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "before\n\\x00\n{}\\x00\n");
    std::filesystem::remove(path);
}

}  // namespace
