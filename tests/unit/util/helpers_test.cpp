// The small helpers every folder shares: hex, ASCII case, port numbers, fault descriptions,
// error category texts.
#include "util/accept_failure.hpp"
#include "util/ascii.hpp"
#include "util/error_category.hpp"
#include "util/fault.hpp"
#include "util/hex.hpp"
#include "util/peer_text.hpp"
#include "util/port.hpp"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Exercises the shared helpers one by one with small tables, chosen mostly at the edges of what
// each accepts: hexadecimal digits, quoted peer text, ASCII case and port numbers. The later tests
// cover faults, error categories and accept failures, where the lifetime of an object or the
// moment of a throw matters too. The tests share no state. In this first one, the characters just
// outside each range of digits must give -1, and so must a byte above 0x7f, which is negative
// where char is signed.
TEST(Hex, DigitsPairsAndValues) {
    std::string out;
    for (unsigned byte : {0x00u, 0x0fu, 0xa5u, 0xffu}) {
        morva::util::appendHexPair(out, static_cast<unsigned char>(byte));
    }
    EXPECT_EQ(out, "000fa5ff");
    EXPECT_EQ(morva::util::hexDigit(0x1b), 'b') << "only the low four bits";

    struct Case {
        char digit;
        int value;
    };
    for (auto [digit, value] :
         {Case{'0', 0}, Case{'9', 9}, Case{'a', 10}, Case{'F', 15}, Case{'g', -1}, Case{'G', -1},
          Case{'/', -1}, Case{':', -1}, Case{'@', -1}, Case{'`', -1}, Case{'\xe0', -1}}) {
        EXPECT_EQ(morva::util::hexValue(digit), value) << digit;
    }
}

// What a peer sent, in a log line: it cannot end the line, fake a quote, or run on.
TEST(PeerText, QuotedEscapedAndCut) {
    const std::string long300(300, 'a');
    // The default limit is 200 bytes: 300 are cut and marked, exactly 200 are not. The dots stand
    // outside the closing quote, so a peer cannot send them itself. Bytes above 0x7f are escaped
    // even where they form valid UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"till-1.shop.lan:3000", "\"till-1.shop.lan:3000\""},
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("x\r\n2026/01/01 fake\t\0\x7f", 21),
         "\"x\\x0d\\x0a2026/01/01 fake\\x09\\x00\\x7f\""},
        {"\xc3\xa9t\xc3\xa9", "\"\\xc3\\xa9t\\xc3\\xa9\""},
        {long300, "\"" + std::string(200, 'a') + "\"..."},
        {std::string(200, 'b'), "\"" + std::string(200, 'b') + "\""},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(morva::util::quotedPeerText(text), quoted);
    }
    EXPECT_EQ(morva::util::quotedPeerText("abcdef", 3), "\"abc\"...");
}

TEST(Ascii, CaseIsFoldedForAsciiLettersOnly) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    // '[' and '{' differ only in bit 0x20, as 'A' and 'a' do, and so do 0xc0 and 0xe0. A fold that
    // set this bit without checking for a letter would call them equal.
    for (auto [a, b, equal] :
         {Case{"Origin", "oRIGIN", true}, Case{"", "", true}, Case{"abc", "abcd", false},
          Case{"abcd", "abc", false}, Case{"[", "{", false}, Case{"\xc0", "\xe0", false},
          Case{"a1", "A1", true}}) {
        EXPECT_EQ(morva::util::equalsIgnoringAsciiCase(a, b), equal) << a << " / " << b;
    }
    EXPECT_EQ(morva::util::asciiLower('Z'), 'z');
    EXPECT_EQ(morva::util::asciiLower('['), '[');
}

TEST(Port, DecimalDigitsUpTo65535Only) {
    struct Case {
        std::string_view text;
        std::optional<std::uint16_t> port;
    };
    // Leading zeros are allowed, but signs and spaces are not. 65536 must not wrap to 0, and the
    // twenty nines exceed even 64 bits, so the overflow has to be noticed while the digits are
    // read.
    for (auto [text, port] :
         {Case{"0", 0}, Case{"2000", 2000}, Case{"65535", 65535}, Case{"065535", 65535},
          Case{"65536", std::nullopt}, Case{"", std::nullopt}, Case{" 80", std::nullopt},
          Case{"80 ", std::nullopt}, Case{"+80", std::nullopt}, Case{"-1", std::nullopt},
          Case{"8o", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
        EXPECT_EQ(morva::util::parsePort(text), port) << '"' << text << '"';
    }
}

TEST(Fault, DescribedByWhatOrAsUnknown) {
    EXPECT_EQ(morva::util::describeFault(std::make_exception_ptr(std::runtime_error("boom"))),
              "boom");
    // An int has no what(), so anything not derived from std::exception gets the fixed text.
    EXPECT_EQ(morva::util::describeFault(std::make_exception_ptr(42)), "unknown fault");
}

TEST(Fault, ThePolicyRunsOnlyForATaskThatFailed) {
    boost::asio::io_context io;
    std::string seen;
    auto ok = []() -> boost::asio::awaitable<void> { co_return; };
    // The co_return after the throw is never reached, but it makes this lambda a coroutine.
    // Without it the exception would leave the call failing() itself, before there was a task to
    // watch.
    auto failing = []() -> boost::asio::awaitable<void> {
        throw std::runtime_error("task fault");
        co_return;
    };
    auto note = [&seen](const std::exception_ptr& fault) {
        seen += morva::util::describeFault(fault) + ";";
    };
    morva::util::spawnWithFaultPolicy(io.get_executor(), ok(), note);
    morva::util::spawnWithFaultPolicy(io.get_executor(), failing(), note);
    // Runs both tasks to their end; the fault goes to note and must not come out of run().
    io.run();
    EXPECT_EQ(seen, "task fault;");
}

// A null result means that the value has no text, and the category then answers "unknown error".
const char* sampleText(int value) {
    return value == 1 ? "first" : nullptr;
}

TEST(TextCategory, NamesItsValuesAndAnUnknownOne) {
    // Static because an error_code keeps only a pointer to its category, which therefore has to
    // outlive every code made from it.
    static const morva::util::TextCategory category("sample", sampleText);
    EXPECT_STREQ(category.name(), "sample");
    EXPECT_EQ(category.message(1), "first");
    EXPECT_EQ(category.message(7), "unknown error");
    EXPECT_EQ(boost::system::error_code(1, category).message(), "first");
}

TEST(AcceptFailure, ShortagesAndVanishedClientsPassOthersEndTheListener) {
    namespace error = boost::asio::error;
    // no_descriptors is the limit of the process on open files; the limit of the whole system is a
    // separate code, checked after this loop.
    for (auto passing : {error::no_descriptors, error::no_buffer_space, error::no_memory,
                         error::connection_aborted, error::connection_reset}) {
        EXPECT_TRUE(morva::util::isTemporaryAcceptFailure(passing)) << passing;
    }
    EXPECT_TRUE(morva::util::isTemporaryAcceptFailure(
        make_error_code(boost::system::errc::too_many_files_open_in_system)));
    // operation_aborted is what a pending accept gets when its acceptor is closed or cancelled, so
    // trying again would defeat the stop.
    for (auto ending : {error::bad_descriptor, error::operation_aborted, error::invalid_argument}) {
        EXPECT_FALSE(morva::util::isTemporaryAcceptFailure(ending)) << ending;
    }
}

}  // namespace
