/*
 * Runs a table of addresses and error codes through connectCauseLine and compares each whole line
 * it returns, so a change in wording or punctuation fails the test.
 */
#include "link/eth/connect_attempts.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;

TEST(ConnectCause, TheAddressAndWhatTheSystemSaid) {
    struct Case {
        std::string address;
        boost::system::error_code ec;
        std::string line;
    };
    // The first three reasons are Linux's texts for those error codes and the fourth is
    // Boost.Asio's resolver text, so the cases depend on the platform's wording. Port 70000 is
    // above 65535, and the line expected for invalid_argument adds the allowed range.
    const std::vector<Case> cases = {
        {"192.0.2.1:2000", asio::error::network_unreachable,
         "Cannot connect to 192.0.2.1:2000: Network is unreachable"},
        {"192.0.2.1:2000", asio::error::host_unreachable,
         "Cannot connect to 192.0.2.1:2000: No route to host"},
        {"10.0.0.5:2000", asio::error::timed_out,
         "Cannot connect to 10.0.0.5:2000: Connection timed out"},
        {"pos.invalid:2000", asio::error::host_not_found,
         "Cannot connect to pos.invalid:2000: Host not found (authoritative)"},
        {"127.0.0.1:70000", asio::error::invalid_argument,
         "Cannot connect to 127.0.0.1:70000: Invalid argument (the port must be a number from 0 "
         "to 65535)"},
    };
    for (const auto& c : cases) {
        // EXPECT_EQ does not end the loop on a mismatch, so one run reports every wrong line.
        EXPECT_EQ(morva::link::eth::connectCauseLine(c.address, c.ec), c.line);
    }
}

}  // namespace
