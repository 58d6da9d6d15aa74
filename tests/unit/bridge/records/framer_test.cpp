#include "bridge/records/framer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Feeds the reads one after another and collects every message that completes.
std::vector<std::string> messages(morva::records::Framer& framer,
                                  const std::vector<std::string>& reads) {
    std::vector<std::string> out;
    for (const auto& bytes : reads) {
        framer.append(bytes);
        while (auto message = framer.next()) {
            out.push_back(*message);
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> expected;
    std::size_t pending;
    std::uint64_t dropped = 0;
};

// Each case on a framer of its own with this limit.
void expectCuts(const std::vector<Case>& cases, std::size_t limit) {
    for (const auto& c : cases) {
        morva::records::Framer framer(limit);
        EXPECT_EQ(messages(framer, c.reads), c.expected) << c.name;
        EXPECT_EQ(framer.pendingSize(), c.pending) << c.name;
        EXPECT_EQ(framer.dropped(), c.dropped) << c.name;
    }
}

TEST(Framer, CutsAtEveryNul) {
    expectCuts(
        {
            {"one message in one read", {"{\"a\":1}\0"s}, {"{\"a\":1}"}, 0},
            {"one message in pieces", {"{\"a\"", ":", "1}\0"s}, {"{\"a\":1}"}, 0},
            {"NUL in a read of its own", {"{}", "\0"s}, {"{}"}, 0},
            {"two messages in one read",
             {"{\"a\":1}\0{\"b\":2}\0"s},
             {"{\"a\":1}", "{\"b\":2}"},
             0},
            {"a message and the start of the next", {"A\0B"s, "C\0"s}, {"A", "BC"}, 0},
            {"lone NUL is an empty message", {"\0"s}, {""}, 0},
            {"NULs in a row", {"\0\0A\0\0"s}, {"", "", "A", ""}, 0},
            {"no NUL stays pending", {"{\"a\":", "1}"}, {}, 7},
            {"tail after the last NUL stays pending", {"A\0BC"s}, {"A"}, 2},
            {"bytes of every value but NUL", {"\x01\xff\n\x80\0"s}, {"\x01\xff\n\x80"}, 0},
        },
        morva::records::Framer::defaultLimit);
}

TEST(Framer, NextFrameKeepsTheNul) {
    morva::records::Framer framer;
    framer.append("A\0\0B"s);
    EXPECT_EQ(framer.nextFrame(), "A\0"s);
    EXPECT_EQ(framer.nextFrame(), "\0"s);
    EXPECT_EQ(framer.nextFrame(), std::nullopt);
    framer.append("\0"s);
    EXPECT_EQ(framer.nextFrame(), "B\0"s);
    EXPECT_EQ(framer.pendingSize(), 0u);
}

TEST(Framer, PendingBytesSurviveManyReads) {
    morva::records::Framer framer;
    std::string big;
    for (int i = 0; i < 1000; ++i) {
        std::string piece(1024, static_cast<char>('a' + i % 26));
        big += piece;
        framer.append(piece);
        EXPECT_EQ(framer.next(), std::nullopt);
    }
    EXPECT_EQ(framer.pendingSize(), big.size());
    framer.append("\0rest"s);
    EXPECT_EQ(framer.next(), big);
    EXPECT_EQ(framer.next(), std::nullopt);
    EXPECT_EQ(framer.pendingSize(), 4u);
}

TEST(Framer, ClearDropsPendingBytes) {
    morva::records::Framer framer;
    framer.append("A\0BC"s);
    framer.clear();
    EXPECT_EQ(framer.pendingSize(), 0u);
    EXPECT_EQ(framer.next(), std::nullopt);
    framer.append("D\0"s);
    EXPECT_EQ(framer.next(), "D");
}

TEST(Framer, MessagesFedByteByByte) {
    // Also a long message in many small reads: the search must not start over each time.
    std::string stream = "A\0"s + std::string(300000, 'x') + "\0B\0"s;
    morva::records::Framer framer;
    std::vector<std::string> out;
    for (char c : stream) {
        framer.append(std::string_view(&c, 1));
        while (auto message = framer.next()) {
            out.push_back(*message);
        }
    }
    EXPECT_EQ(out, (std::vector<std::string>{"A", std::string(300000, 'x'), "B"}));
    EXPECT_EQ(framer.pendingSize(), 0u);
}

TEST(Framer, DropsAMessageOverItsLimitAndDeliversTheNextWhole) {
    expectCuts(
        {
            {"at the limit is kept", {"12345678", "\0"s}, {"12345678"}, 0, 0},
            {"over it, its 0x00 in a later read",
             {"123456789", "ab", "c\0next\0"s},
             {"next"},
             0,
             1},
            {"over it, its 0x00 in the same read", {"1234", "56789", "\0next\0"s}, {"next"}, 0, 1},
            {"two over-long messages", {"123456789", "\0"s, "abcdefghi", "\0ok\0"s}, {"ok"}, 0, 2},
            {"a message before the noise is delivered",
             {"A\0"
              "123456789"s,
              "\0B\0"s},
             {"A", "B"},
             0,
             1},
            {"the next message's start is kept", {"123456789", "\0AB"s}, {}, 2, 1},
        },
        8);
}

}  // namespace
