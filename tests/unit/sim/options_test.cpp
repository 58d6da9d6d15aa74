/*
 * Checks the simulator's command line parsing, where parseOptions returns either the filled
 * options or an error, and the splitting of an address into host and port.
 */
#include "sim/options.hpp"

#include <gtest/gtest.h>

namespace {

using morva::sim::OptionError;
using morva::sim::parseOptions;
using morva::sim::SimOptions;

TEST(SimOptions, DefaultsServeTcpOnPort2000) {
    auto parsed = parseOptions({});
    ASSERT_TRUE(std::holds_alternative<SimOptions>(parsed));
    const auto& options = std::get<SimOptions>(parsed);
    EXPECT_EQ(options.listen, "127.0.0.1:2000");
    EXPECT_TRUE(options.ptyLink.empty());
    EXPECT_EQ(options.cardDelay, std::chrono::milliseconds(1500));
    EXPECT_EQ(options.vendor, "Morva");
    EXPECT_EQ(options.model, "SIM-1");
}

TEST(SimOptions, ReadsEverySwitch) {
    // Zero is valid for the port and for the card delay, unlike for --pieces and --close-after,
    // which the next test expects to be refused.
    auto parsed =
        parseOptions({"--listen", "127.0.0.1:0", "--vendor", "V", "--model", "M", "--card-delay-ms",
                      "0", "--refuse", "--silent", "--pieces", "3", "--joined", "--close-after",
                      "2", "--no-identify", "--log", "frames.log"});
    ASSERT_TRUE(std::holds_alternative<SimOptions>(parsed));
    const auto& o = std::get<SimOptions>(parsed);
    EXPECT_EQ(o.listen, "127.0.0.1:0");
    EXPECT_EQ(o.vendor, "V");
    EXPECT_EQ(o.model, "M");
    EXPECT_EQ(o.cardDelay, std::chrono::milliseconds(0));
    EXPECT_TRUE(o.refuse && o.silent && o.joined && o.noIdentify);
    EXPECT_EQ(o.pieces, 3u);
    EXPECT_EQ(o.closeAfter, 2u);
    EXPECT_EQ(o.logFile, "frames.log");
}

TEST(SimOptions, RefusesBadCommandLines) {
    // Each entry breaks one rule: 65536 is one above the highest port, some switches lack their
    // value, and --close-after 1 is refused only because it comes with --pty.
    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", ":2000"},
        {"--listen", "127.0.0.1:x"},
        {"--pieces", "0"},
        {"--pieces"},
        {"--card-delay-ms", "-1"},
        {"--close-after", "0"},
        {"--pty", "d/COM5", "--close-after", "1"},
        {"--bogus"},
        {"--log"},
    };
    for (const auto& args : bad) {
        EXPECT_TRUE(std::holds_alternative<OptionError>(parseOptions(args))) << args[0];
    }
}

TEST(SimOptions, SplitsHostAndPort) {
    std::string host;
    // Starts at 1 so that the expected 0 proves the port was written.
    unsigned short port = 1;
    // The brackets separate the colons of an IPv6 address from the one before the port, and are
    // not part of the returned host.
    ASSERT_TRUE(morva::sim::splitHostPort("[::1]:0", host, port));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 0);
    ASSERT_TRUE(morva::sim::splitHostPort("localhost:2000", host, port));
    EXPECT_EQ(host, "localhost");
    EXPECT_EQ(port, 2000);
}

}  // namespace
