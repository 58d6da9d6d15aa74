/*
 * Exercises the form of a log line, the copy callback that receives log lines beside standard
 * error, and the fatal path that ends the process with status 1. The copy target outlives a single
 * call, so a test that sets it in its own process clears it again with an empty function. Tests of
 * fatal run it in the child process of EXPECT_EXIT and look at what it left in a file or on
 * standard error.
 */
#include "bridge/diag/log.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/bridge/diag/local_instant.hpp"

#include <gtest/gtest.h>

#include <boost/system/error_code.hpp>
#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using diagtest::localInstant;

// Both tests on this fixture append to copy.log and then compare its whole text, so they rely on
// the directory starting out without that file.
class LogFile : public ::testing::Test {
  protected:
    testsupport::TempDir dir_{"diag-log-test"};
};

TEST(Log, LinePrefixAndLabelJoin) {
    auto when = localInstant(2021, 1, 27, 14, 5, 9);
    EXPECT_EQ(morva::diag::logTimePrefix(when), "2021/01/27 14:05:09 ");
    testsupport::captureStderr();
    morva::diag::log("Error in BuffHandler: ", "boom");
    std::string line = testsupport::takeStderr();
    // The prefix takes 20 characters: 10 for the date, a space, 8 for the time and a space. Two
    // spaces follow the colon because the label ends in one and log puts another between its
    // parts.
    ASSERT_EQ(line.size(), 20u + std::string("Error in BuffHandler:  boom\n").size());
    EXPECT_EQ(line.substr(20), "Error in BuffHandler:  boom\n");
    // The date comes from the running clock, so only separators at fixed places are checked: index
    // 4 follows the year and index 13 follows the hour.
    EXPECT_EQ(line[4], '/');
    EXPECT_EQ(line[13], ':');
}

TEST(Log, CopyGetsEveryLineAsStandardErrorDoesUntilEnded) {
    std::vector<std::string> copied;
    morva::diag::copyLogTo([&](std::string_view line) { copied.emplace_back(line); });
    testsupport::captureStderr();
    morva::diag::log("Socket waiting connection on * : 3000");
    morva::diag::log("read:",
                     boost::system::error_code(ECONNRESET, boost::system::system_category()));
    std::string logged = testsupport::takeStderr();
    // The callback holds a reference to the local vector, so copying has to end before this test
    // returns.
    morva::diag::copyLogTo({});
    testsupport::captureStderr();
    morva::diag::log("after the end");
    (void)testsupport::takeStderr();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0] + copied[1], logged);
    EXPECT_EQ(copied[0].substr(20), "Socket waiting connection on * : 3000\n");
}

TEST_F(LogFile, FatalLogLineReachesTheCopyBeforeTheEnd) {
    const std::string path = (dir_ / "copy.log").string();
    EXPECT_EXIT(
        {
            morva::diag::copyLogTo([path](std::string_view line) {
                std::ofstream(path, std::ios::binary | std::ios::app) << line;
            });
            morva::diag::fatal("Handshake failed");
        },
        ::testing::ExitedWithCode(1), "Handshake failed\n$");
    EXPECT_EQ(dir_.read("copy.log").substr(20), "Handshake failed\n");
}

// A service has no console: the lines that explain a log line, and a refused command line,
// reach its log file in the order a console shows them, each behind the date; the console
// and standard error get exactly what they always did.
TEST(Log, CopyGetsCauseLinesAndErrorOutputDatedInTheirPlace) {
    std::vector<std::string> copied;
    morva::diag::copyLogTo([&](std::string_view line) { copied.emplace_back(line); });
    testsupport::captureStdout();
    testsupport::captureStderr();
    morva::diag::log("Timeout error");
    morva::diag::consoleCauseLine("Cannot connect to 192.0.2.1:2000: timed out\n");
    morva::diag::console("\nProbing device at addr: 192.0.2.1:2000\n");
    morva::diag::errorOutput("option is not defined: -x\nUsage of morva-json-eth:\n");
    morva::diag::log("Device detection error: connection timeout");
    const std::string err = testsupport::takeStderr();
    const std::string out = testsupport::takeStdout();
    morva::diag::copyLogTo({});

    EXPECT_EQ(out,
              "Cannot connect to 192.0.2.1:2000: timed out\n"
              "\nProbing device at addr: 192.0.2.1:2000\n");
    // Standard error holds the first log line (20 + 14), the error output without a date (26 + 25
    // = 51) and the last log line (20 + 43). The cause line is missing from the sum because it
    // went to standard output.
    ASSERT_EQ(err.size(), 20 + 14 + 51 + 20 + 43u) << err;
    EXPECT_EQ(err.substr(20 + 14, 51), "option is not defined: -x\nUsage of morva-json-eth:\n");
    // One copy for each log call, one for the cause line and one for the whole error output. The
    // plain console text about probing is not copied.
    ASSERT_EQ(copied.size(), 4u);
    const std::vector<std::string> texts = {
        "Timeout error\n", "Cannot connect to 192.0.2.1:2000: timed out\n",
        "option is not defined: -x\n", "Device detection error: connection timeout\n"};
    for (std::size_t i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(copied[i].substr(0, 20), copied[0].substr(0, 20)) << "undated: " << copied[i];
        EXPECT_EQ(copied[i].substr(20, texts[i].size()), texts[i]);
    }
    // Every line of the error output behind its own date.
    EXPECT_EQ(copied[2].substr(20 + 26), copied[0].substr(0, 20) + "Usage of morva-json-eth:\n");
}

// The service host's report comes after the fatal line is in the log file, and gets the kind.
TEST_F(LogFile, FatalReportComesAfterTheLineWithItsKind) {
    const std::string path = (dir_ / "copy.log").string();
    EXPECT_EXIT(
        {
            morva::diag::copyLogTo([path](std::string_view line) {
                std::ofstream(path, std::ios::binary | std::ios::app) << line;
            });
            morva::diag::setFatalReport([path](morva::diag::FatalKind kind) {
                std::ofstream(path, std::ios::binary | std::ios::app)
                    << "report " << static_cast<int>(kind) << "\n";
            });
            morva::diag::fatal("Device detection error: connection timeout",
                               morva::diag::FatalKind::terminalNotFound);
        },
        ::testing::ExitedWithCode(1), "connection timeout\n$");
    EXPECT_EQ(dir_.read("copy.log").substr(20),
              "Device detection error: connection timeout\nreport " +
                  std::to_string(static_cast<int>(morva::diag::FatalKind::terminalNotFound)) +
                  "\n");
}

TEST(Log, FatalEndsWithStatusOne) {
    // The pattern is anchored at both ends, so one dated line must be all that the child writes to
    // standard error.
    EXPECT_EXIT(morva::diag::fatal("Handshake failed"), ::testing::ExitedWithCode(1),
                "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Handshake failed\n$");
}

}  // namespace
