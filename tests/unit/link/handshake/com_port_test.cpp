// comPortProbe and the serial ModelCheck, driven through a scripted stream.

#include "bridge/diag/print_buf.hpp"
#include "fakes.hpp"
#include "link/handshake/answer.hpp"
#include "link/handshake/model_check.hpp"
#include "link/handshake/probe.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace handshake_test;
using testsupport::logMessages;

const std::string zero(1, '\0');
const std::string acceptedPing =
    R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},)"
    R"("error":false,"errorDescription":""})";
const std::string rejectedPing =
    R"({"method":"PingDevice","step":0,"params":{"code":"01","responseCode":"0000"}})";
const std::string acceptedIdentify =
    R"({"method":"ServiceMessage","step":0,"params":{"model":"X1","msgType":"identify",)"
    R"("result":"true","vendor":"ABC"},"error":false,"errorDescription":""})";

// Short limits for tests about logic; the pauses keep their order of events.
morva::link::handshake::SerialTimings quick() {
    morva::link::handshake::SerialTimings t;
    t.pauseBeforeOpen = 1ms;
    t.pauseBeforeRead = 1ms;
    t.answerLimit = 150ms;
    return t;
}

struct Outcome {
    bool verdict;
    std::string console;
    std::vector<std::string> log;
};

Outcome probe(FakeOpener& opener, morva::link::handshake::SerialTimings timings = quick()) {
    asio::io_context ioc;
    testsupport::captureStdout();
    testsupport::captureStderr();
    bool verdict = run(ioc, morva::link::handshake::comPortProbe("COM3", opener, timings));
    Outcome out{verdict, testsupport::takeStdout(), logMessages(testsupport::takeStderr())};
    return out;
}

const std::string probeHeader =
    "\nProbing port: COM3\n"
    "Prepared JSON:  {\"method\":\"PingDevice\",\"step\":0}\n"
    "Message HEX: 7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 65 22 2c 22 73 74 "
    "65 70 22 3a 30 7d \n"
    "Adding delimiters (0x00): 0 7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 65 "
    "22 2c 22 73 74 65 70 22 3a 30 7d 0 \n";

TEST(ComPortProbe, WritesTheProbeFrameAndAcceptsTheAnswer) {
    FakeOpener opener;
    opener.record->script = {Step::data(acceptedPing + zero)};
    auto out = probe(opener);
    EXPECT_TRUE(out.verdict);
    EXPECT_EQ(opener.opened, std::vector<std::string>{"COM3"});
    EXPECT_EQ(opener.record->written, morva::link::handshake::probeFrame());
    EXPECT_EQ(opener.record->writes, 1);
    EXPECT_EQ(opener.record->closes, 1);
    EXPECT_EQ(out.console, probeHeader + morva::diag::hexLine(acceptedPing + zero));
    EXPECT_TRUE(out.log.empty());
}

TEST(ComPortProbe, AssemblesAnAnswerInPiecesWithAGrowingDumpPerPiece) {
    FakeOpener opener;
    const std::string answer = acceptedPing + zero;
    opener.record->script = {Step::data(answer.substr(0, 10)),
                             Step::silence(5ms),  // a quiet read adds no dump line
                             Step::data(answer.substr(10, 30)), Step::data(answer.substr(40))};
    auto out = probe(opener);
    EXPECT_TRUE(out.verdict);
    EXPECT_EQ(out.console, probeHeader + morva::diag::hexLine(answer.substr(0, 10)) +
                               morva::diag::hexLine(answer.substr(0, 40)) +
                               morva::diag::hexLine(answer));
}

TEST(ComPortProbe, JudgesOnlyTheFirstOfTwoFramesInOneRead) {
    {
        FakeOpener opener;
        opener.record->script = {Step::data(acceptedPing + zero + rejectedPing + zero)};
        EXPECT_TRUE(probe(opener).verdict);
    }
    {
        FakeOpener opener;
        opener.record->script = {Step::data(rejectedPing + zero + acceptedPing + zero)};
        auto out = probe(opener);
        EXPECT_FALSE(out.verdict);
        EXPECT_TRUE(out.log.empty());
    }
    {
        // The first frame is complete; the start of a second one does not hold it back.
        FakeOpener opener;
        opener.record->script = {Step::data(acceptedPing + zero + "{\"meth")};
        EXPECT_TRUE(probe(opener).verdict);
    }
}

TEST(ComPortProbe, LoneZeroFirstIsAnEmptyAnswer) {
    FakeOpener opener;
    opener.record->script = {Step::data(zero), Step::data(acceptedPing + zero)};
    auto out = probe(opener);
    EXPECT_FALSE(out.verdict);
    ASSERT_EQ(out.log.size(), 1u);
    EXPECT_EQ(out.log[0].rfind("Сбой демаршалинга JSON: ", 0), 0u) << out.log[0];
    // The dump shows the lone 0x00, and reading stopped there.
    EXPECT_EQ(out.console, probeHeader + "0 \n");
    EXPECT_EQ(opener.record->script.size(), 1u);
}

TEST(ComPortProbe, RejectedAnswerIsFalseWithoutALogLine) {
    FakeOpener opener;
    opener.record->script = {Step::data(rejectedPing + zero)};
    auto out = probe(opener);
    EXPECT_FALSE(out.verdict);
    EXPECT_TRUE(out.log.empty());
    EXPECT_EQ(opener.record->closes, 1);
}

TEST(ComPortProbe, SilentPortTimesOut) {
    FakeOpener opener;
    auto began = std::chrono::steady_clock::now();
    auto out = probe(opener);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(out.verdict);
    EXPECT_EQ(out.log, std::vector<std::string>{"Timeout"});
    EXPECT_GE(took, 150ms);
    EXPECT_EQ(opener.record->closes, 1);
    EXPECT_EQ(out.console, probeHeader);
}

TEST(ComPortProbe, SilenceOfTheDefaultLimitIsAboutThreeSeconds) {
    FakeOpener opener;
    auto timings = morva::link::handshake::SerialTimings{};
    timings.pauseBeforeRead = 1ms;
    auto began = std::chrono::steady_clock::now();
    auto out = probe(opener, timings);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(out.verdict);
    EXPECT_EQ(out.log, std::vector<std::string>{"Timeout"});
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 10s);
}

TEST(ComPortProbe, FailedReadsAreLoggedAndReadingGoesOn) {
    FakeOpener opener;
    const std::string answer = acceptedPing + zero;
    // A failed read may still deliver bytes; they count.
    opener.record->script = {Step::failure(asio::error::connection_reset, answer.substr(0, 5)),
                             Step::failure(asio::error::broken_pipe), Step::data(answer.substr(5))};
    auto out = probe(opener);
    EXPECT_TRUE(out.verdict);
    const std::string reset = boost::system::error_code(asio::error::connection_reset).message();
    const std::string broken = boost::system::error_code(asio::error::broken_pipe).message();
    EXPECT_EQ(out.log, (std::vector<std::string>{"port.Read: " + reset, "port.Read: " + broken}));
}

TEST(ComPortProbe, APortThatFailsEveryReadIsNotReadFlatOut) {
    FakeOpener opener;
    opener.record->script.assign(100000, Step::failure(asio::error::broken_pipe));
    auto out = probe(opener);  // 150 ms to answer, 10 ms after each failed read
    EXPECT_FALSE(out.verdict);
    EXPECT_LE(opener.record->reads, 30);
    EXPECT_EQ(out.log.back(), "Timeout");
}

TEST(ComPortProbe, EndOfStreamStopsReadingAtOnce) {
    FakeOpener opener;
    opener.record->script = {Step::data("{\"method\""), Step::end()};
    auto timings = quick();
    timings.answerLimit = 10s;
    auto began = std::chrono::steady_clock::now();
    auto out = probe(opener, timings);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_FALSE(out.verdict);
    EXPECT_EQ(out.log, std::vector<std::string>{"Timeout"});
    EXPECT_EQ(opener.record->reads, 2);
}

TEST(ComPortProbe, PortThatCannotBeOpenedIsFalse) {
    FakeOpener opener;
    opener.openError = asio::error::access_denied;
    auto out = probe(opener);
    EXPECT_FALSE(out.verdict);
    EXPECT_EQ(out.log,
              std::vector<std::string>{
                  "port.Open: " + boost::system::error_code(asio::error::access_denied).message()});
    EXPECT_EQ(out.console, "\nProbing port: COM3\n");
}

TEST(ComPortProbe, FailedWriteIsFalseAndClosesThePort) {
    FakeOpener opener;
    opener.record->writeError = asio::error::broken_pipe;
    opener.record->closeError = asio::error::bad_descriptor;
    auto out = probe(opener);
    EXPECT_FALSE(out.verdict);
    EXPECT_EQ(out.log,
              (std::vector<std::string>{
                  "port.Write: " + boost::system::error_code(asio::error::broken_pipe).message(),
                  "Error: " + boost::system::error_code(asio::error::bad_descriptor).message()}));
    EXPECT_EQ(opener.record->reads, 0);
    EXPECT_EQ(opener.record->closes, 1);
}

// The serial ModelCheck.

morva::link::handshake::Identity identify(FakeOpener& opener,
                                          morva::link::handshake::SerialTimings timings = quick()) {
    asio::io_context ioc;
    return run(ioc, morva::link::handshake::ModelCheck("COM4", opener, timings));
}

TEST(SerialModelCheck, WritesTheIdentifyFrameAndLogsVendorAndModel) {
    FakeOpener opener;
    opener.record->script = {Step::data(acceptedIdentify.substr(0, 20)),
                             Step::data(acceptedIdentify.substr(20) + zero)};
    testsupport::captureStdout();
    testsupport::captureStderr();
    identify(opener);
    auto console = testsupport::takeStdout();
    auto log = logMessages(testsupport::takeStderr());
    EXPECT_EQ(opener.opened, std::vector<std::string>{"COM4"});
    EXPECT_EQ(opener.record->written, morva::link::handshake::identifyFrame());
    EXPECT_EQ(opener.record->closes, 1);
    EXPECT_EQ(log, std::vector<std::string>{"Vendor: ABC,  model: X1"});
    // Only the growing dumps reach the console.
    EXPECT_EQ(console, morva::diag::hexLine(acceptedIdentify.substr(0, 20)) +
                           morva::diag::hexLine(acceptedIdentify + zero));
}

TEST(SerialModelCheck, ReadableButNotAcceptedAnswerLeavesVendorAndModelEmpty) {
    FakeOpener opener;
    opener.record->script = {Step::data(
        R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify","result":"TRUE","vendor":"ABC"}})" +
        zero)};
    testsupport::captureStdout();
    testsupport::captureStderr();
    identify(opener);
    testsupport::takeStdout();
    EXPECT_EQ(logMessages(testsupport::takeStderr()),
              std::vector<std::string>{"Vendor: ,  model: "});
}

// Every failure is the fatal line for the program to write, with nothing logged for it here.
TEST(SerialModelCheck, FailuresAreReturned) {
    struct Case {
        const char* name;
        boost::system::error_code openError;
        boost::system::error_code writeError;
        std::vector<Step> script;
        std::string fatal;  // a prefix of it when it ends in ": "
    };
    const std::vector<Case> cases = {
        {"port away", asio::error::access_denied, {}, {}, "port.Open: "},
        {"write fails", {}, asio::error::broken_pipe, {}, "Identify error: "},
        {"silence", {}, {}, {}, "Identify error: timeout"},
        {"empty answer", {}, {}, {Step::data(zero)}, "Identify error: "},
        {"negative",
         {},
         {},
         {Step::data(R"({"method":"ServiceMessage","params":{"result":"false"}})" + zero)},
         "Identify error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener opener;
        opener.openError = c.openError;
        opener.record->writeError = c.writeError;
        opener.record->script.assign(c.script.begin(), c.script.end());
        testsupport::captureStdout();
        testsupport::captureStderr();
        auto identity = identify(opener);
        testsupport::takeStdout();
        auto log = logMessages(testsupport::takeStderr());
        ASSERT_TRUE(identity.fatal);
        if (c.fatal.ends_with(": ")) {
            EXPECT_EQ(identity.fatal->rfind(c.fatal, 0), 0u) << *identity.fatal;
            EXPECT_GT(identity.fatal->size(), c.fatal.size());
        } else {
            EXPECT_EQ(*identity.fatal, c.fatal);
        }
        for (const auto& line : log) {
            EXPECT_EQ(line.find("Identify error"), std::string::npos) << line;
        }
    }
}

}  // namespace
