/*
 * Checks that hexLine gives each byte in lower-case hex with a space after it, then a line feed,
 * and that printBuf writes this to standard output.
 */
#include "bridge/diag/print_buf.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintBuf, HexWithoutLeadingZero) {
    EXPECT_EQ(morva::diag::hexLine(std::string("\x00\x0f\xff", 3)), "0 f ff \n");
    EXPECT_EQ(morva::diag::hexLine("\n{"), "a 7b \n");
    EXPECT_EQ(morva::diag::hexLine(""), "\n");
    testsupport::captureStdout();
    morva::diag::printBuf("{}");
    EXPECT_EQ(testsupport::takeStdout(), "7b 7d \n");
}

}  // namespace
