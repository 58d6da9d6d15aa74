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
    ASSERT_EQ(line.size(), 20u + std::string("Error in BuffHandler:  boom\n").size());
    EXPECT_EQ(line.substr(20), "Error in BuffHandler:  boom\n");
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

TEST(Log, FatalEndsWithStatusOne) {
    EXPECT_EXIT(morva::diag::fatal("Handshake failed"), ::testing::ExitedWithCode(1),
                "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Handshake failed\n$");
}

}  // namespace
