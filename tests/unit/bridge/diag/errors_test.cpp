#include "bridge/diag/errors.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Errors, TextsThatTheLogShows) {
    EXPECT_EQ(make_error_code(diag::errc::busy).message(), "busy");
    EXPECT_EQ(make_error_code(diag::errc::notImplemented).message(), "notImplemented");
    EXPECT_EQ(make_error_code(diag::errc::disconnection).message(), "disconnection");
    EXPECT_EQ(make_error_code(diag::errc::writeError).message(), "write error");
    EXPECT_EQ(make_error_code(diag::errc::connectionTimeout).message(), "connection timeout");
    EXPECT_EQ(make_error_code(diag::errc::deviceNotFound).message(), "device not found");
}

}  // namespace
