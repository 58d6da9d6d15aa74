/*
 * Checks the exact message texts of the bridge error codes, and the filter that passes a cause
 * text on only the first time it is offered. Both comparisons are literal, so a change in wording
 * or spelling fails here.
 */
#include "bridge/diag/errors.hpp"
#include "bridge/diag/cause_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Errors, TextsThatTheLogShows) {
    EXPECT_EQ(make_error_code(morva::bridge::errc::busy).message(), "busy");
    EXPECT_EQ(make_error_code(morva::bridge::errc::notImplemented).message(), "notImplemented");
    EXPECT_EQ(make_error_code(morva::bridge::errc::disconnection).message(), "disconnection");
    EXPECT_EQ(make_error_code(morva::bridge::errc::writeError).message(), "write error");
    EXPECT_EQ(make_error_code(morva::bridge::errc::connectionTimeout).message(),
              "connection timeout");
    EXPECT_EQ(make_error_code(morva::bridge::errc::deviceNotFound).message(), "device not found");
}

TEST(CauseLines, EachDistinctTextOnceAndNeverAnEmptyOne) {
    morva::diag::CauseLines lines;
    struct Offer {
        std::string text;
        bool first;
    };
    // The filter remembers all earlier texts, not just the last one: the fourth offer repeats the
    // first after a different text came between, and is still refused. An empty text is refused
    // even at its first offer.
    const std::vector<Offer> offers = {
        {"Cannot connect to a:1: Network is unreachable", true},
        {"Cannot connect to a:1: Network is unreachable", false},
        {"Cannot connect to a:1: Host not found (authoritative)", true},
        {"Cannot connect to a:1: Network is unreachable", false},
        {"", false},
        {"", false},
    };
    for (const auto& offer : offers) {
        EXPECT_EQ(lines.first(offer.text), offer.first) << offer.text;
    }
}

}  // namespace
