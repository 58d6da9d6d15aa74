// The log's writer thread behind a pipe nobody reads: lines are dropped and counted instead of
// holding the caller, and one line tells how many once the pipe is read again. A program of
// its own: the writer, once started, serves the whole process.

#include "bridge/diag/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(MessageInLine, CarriesAtMost64KiBAndTheFullSize) {
    using morva::diag::messageInLine;
    const std::size_t limit = morva::diag::messageInLineLimit;
    EXPECT_EQ(limit, 65536u);
    EXPECT_EQ(messageInLine("short"), "short");
    EXPECT_EQ(messageInLine(std::string(limit, 'a')), std::string(limit, 'a'));
    EXPECT_EQ(messageInLine(std::string(limit + 1, 'a')),
              std::string(limit, 'a') + "... (65537 bytes)");
    EXPECT_EQ(messageInLine(std::string(16u << 20, 'b')),
              std::string(limit, 'b') + "... (16777216 bytes)");
}

TEST(BackgroundOutput, DropsAndCountsWhileNobodyReadsAndSaysSoOnceCaughtUp) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int savedErr = ::dup(2);
    ASSERT_EQ(::dup2(fds[1], 2), 2);
    ::close(fds[1]);
    morva::diag::startBackgroundOutput(16 * 1024);

    const std::string text(200, 'l');
    const auto started = std::chrono::steady_clock::now();
    // Far more than the pipe and the queue hold together.
    for (int i = 0; i < 20'000; ++i) {
        morva::diag::log(text);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 10s) << "the caller was held up";
    EXPECT_GT(morva::diag::droppedOutputLines(), 0u);

    // Read everything: the writer catches up and tells of the lost lines, one line for each
    // spell of dropping, all of them counted.
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    const std::uint64_t dropped = morva::diag::droppedOutputLines();
    const std::string note = " log and console lines dropped while nobody read them\n";
    auto told = [&](const std::string& all) {
        std::uint64_t sum = 0;
        for (auto at = all.find(note); at != std::string::npos; at = all.find(note, at + 1)) {
            const auto start = all.rfind("Output: ", at) + 8;
            sum += std::stoull(all.substr(start, at - start));
        }
        return sum;
    };
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (told(all) < dropped && std::chrono::steady_clock::now() < deadline) {
        char chunk[65536];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n > 0) {
            all.append(chunk, static_cast<std::size_t>(n));
        } else {
            std::this_thread::sleep_for(1ms);  // the writer's next batch
        }
    }
    ::dup2(savedErr, 2);
    EXPECT_EQ(told(all), dropped);
    // Each note is a log line of its own, behind the date and time.
    const auto at = all.find("Output: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(at == 20 || all[at - 21] == '\n');
    // Lines not dropped came whole and in order.
    EXPECT_EQ(all.find(text + "l"), std::string::npos);
}

}  // namespace
