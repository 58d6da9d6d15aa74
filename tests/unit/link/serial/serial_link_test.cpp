// The serial link reader and write path over a pseudo-terminal: framing at every 0x00, the
// write path's errors and trace, and a port that goes away and comes back.

#include "link/serial/serial_link.hpp"
#include "bridge/diag/errors.hpp"
#include "bridge/diag/fatal_line.hpp"
#include "bridge/diag/trace.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/channel_sink.hpp"
#include "tests/support/pty_pair.hpp"
#include "tests/support/run_co.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using namespace std::chrono_literals;
using namespace std::string_literals;
using serialtest::ComDir;
using serialtest::PtyPair;
using testsupport::runCo;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class SerialLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("MORVA_COM_DIR", dir.path().c_str(), 1);
        dir.link("COM5", pty->slavePath());
    }
    void TearDown() override { ::unsetenv("MORVA_COM_DIR"); }

    void startForwarder() { asio::co_spawn(io, forward(), asio::detached); }
    asio::awaitable<void> forward() {
        for (;;) {
            auto [ec, read] =
                co_await sink.reads.async_receive(asio::as_tuple(asio::use_awaitable));
            if (ec) {
                co_return;
            }
            for (auto& message : read) {
                messages.push_back(std::move(message));
            }
        }
    }
    void startListener() {
        startForwarder();
        asio::co_spawn(io, link.Listener(), asio::detached);
        ASSERT_TRUE(runUntil([&] { return link.portOpenForTest(); }));
    }

    // Runs the io_context until the condition holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 5s) {
        auto until = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            io.restart();
            io.run_for(5ms);
        }
        return true;
    }
    bool messagesReach(std::size_t count) {
        return runUntil([&] { return messages.size() >= count; });
    }

    asio::io_context io;
    ComDir dir;
    std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
    morva::link::serial::SerialPortSettings settings{"COM5"};
    testsupport::ChannelSink sink{io.get_executor()};
    morva::diag::DebugSwitch debug;
    std::string tracePath = dir.path() + "/trace.log";
    morva::diag::Tracer tracer{debug, tracePath};
    morva::status::BridgeStatus status;
    morva::link::serial::SerialLink link{io.get_executor(),  settings, sink, tracer, status,
                                         {50ms, 50ms, 200ms}};
    std::vector<std::string> messages;
};

TEST_F(SerialLinkTest, OpensThePortAndSaysSo) {
    testsupport::captureStderr();
    startListener();
    std::string log = testsupport::takeStderr();
    EXPECT_EQ(countOf(log, " COM port opened for listening data...\n"), 1u) << log;
}

TEST_F(SerialLinkTest, CutsTheStreamAtEveryZeroByte) {
    startListener();
    // A frame in several pieces is one message once its 0x00 has come.
    ASSERT_TRUE(pty->write("{\"method\":"));
    runUntil([] { return false; }, 30ms);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(pty->write("\"x\"}\0"s));
    ASSERT_TRUE(messagesReach(1));
    EXPECT_EQ(messages[0], "{\"method\":\"x\"}");

    // Two answers in one write are two messages; a lone 0x00 is an empty one.
    ASSERT_TRUE(pty->write("A\0B\0\0"s));
    ASSERT_TRUE(messagesReach(4));
    EXPECT_EQ(messages[1], "A");
    EXPECT_EQ(messages[2], "B");
    EXPECT_EQ(messages[3], "");

    // The tail after the last 0x00 waits for the rest of its message.
    ASSERT_TRUE(pty->write("C\0D"s));
    ASSERT_TRUE(messagesReach(5));
    EXPECT_EQ(messages[4], "C");
    ASSERT_TRUE(pty->write("E\xff\0"s));
    ASSERT_TRUE(messagesReach(6));
    EXPECT_EQ(messages[5], "DE\xff");
    EXPECT_EQ(messages.size(), 6u);
}

TEST_F(SerialLinkTest, WriteDataBeforeThePortIsOpenFailsClearly) {
    testsupport::captureStderr();
    error_code ec = runCo(io, link.writeData("x\0"s));
    std::string log = testsupport::takeStderr();
    EXPECT_EQ(ec, morva::bridge::errc::portNotOpen);
    EXPECT_EQ(countOf(log, " port.Write: port is not open\n"), 1u) << log;
}

TEST_F(SerialLinkTest, WriteDataSendsTheWholeFrameAndTracesItWhileDebugIsOn) {
    startListener();
    const std::string frame = "{\"method\":\"Sale\",\"step\":0}\0"s;
    testsupport::captureStderr();
    EXPECT_FALSE(runCo(io, link.writeData(frame)));
    EXPECT_EQ(pty->readExactly(frame.size(), 2s), frame);
    EXPECT_FALSE(std::filesystem::exists(tracePath));

    debug.flip();
    EXPECT_FALSE(runCo(io, link.writeData(frame)));
    EXPECT_EQ(pty->readExactly(frame.size(), 2s), frame);
    std::string log = testsupport::takeStderr();
    EXPECT_EQ(log, "");
    std::string record = readFile(tracePath);
    std::string body = morva::diag::traceRecord(frame, 0);
    body.erase(0, body.find("\r\n") + 2);
    ASSERT_GT(record.size(), body.size());
    EXPECT_EQ(record.substr(record.size() - body.size()), body);
    EXPECT_NE(body.find("7d 00 \r\n\r\n"), std::string::npos) << "traced with its 0x00";
}

TEST_F(SerialLinkTest, APortThatGoesAwayIsOpenedAgainWhenItComesBack) {
    startListener();
    // Half a message, then the terminal goes away: that half must not head the next one.
    ASSERT_TRUE(pty->write("{\"half\":"));
    runUntil([] { return false; }, 30ms);
    testsupport::captureStderr();
    pty->closeMaster();
    ASSERT_TRUE(runUntil([&] { return !link.portOpenForTest(); }));
    EXPECT_EQ(runCo(io, link.writeData("lost\0"s)), morva::bridge::errc::portNotOpen);
    dir.unlink("COM5");
    // A few attempts while it is away.
    runUntil([] { return false; }, 200ms);
    EXPECT_FALSE(link.portOpenForTest());

    pty = std::make_unique<PtyPair>();
    dir.link("COM5", pty->slavePath());
    ASSERT_TRUE(runUntil([&] { return link.portOpenForTest(); }));
    std::string log = testsupport::takeStderr();
    EXPECT_NE(log.find(" port.Read: Input/output error\n"), std::string::npos) << log;
    EXPECT_GE(countOf(log, " port.Read: No such file or directory\n"), 2u) << log;
    EXPECT_EQ(countOf(log, " port.Write: port is not open\n"), 1u) << log;
    EXPECT_EQ(countOf(log, " COM port opened for listening data...\n"), 1u) << log;
    EXPECT_LT(log.find(" port.Read:"), log.find(" COM port opened")) << log;

    ASSERT_TRUE(pty->write("{\"back\":1}\0"s));
    ASSERT_TRUE(messagesReach(1));
    EXPECT_EQ(messages[0], "{\"back\":1}");
    EXPECT_FALSE(runCo(io, link.writeData("again\0"s)));
    EXPECT_EQ(pty->readExactly(6, 2s), "again\0"s);
}

TEST_F(SerialLinkTest, TheExitStepClosesTheOpenPort) {
    EXPECT_FALSE(link.close());
    startListener();
    auto* port = link.openPortForTest();
    testsupport::captureStderr();
    EXPECT_FALSE(link.close());
    EXPECT_FALSE(port->isOpen());
    // The reader ends quietly instead of reporting the read it lost and reopening.
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(testsupport::takeStderr(), "");
    EXPECT_FALSE(port->isOpen());
}

// The program writes the fatal line; the link returns it.
TEST_F(SerialLinkTest, APortThatCannotBeOpenedIsReturnedAsTheFailure) {
    settings.portName = "COM7";
    testsupport::captureStderr();
    morva::diag::FatalLine fatal = runCo(io, link.Listener());
    EXPECT_EQ(testsupport::takeStderr(), "");
    EXPECT_EQ(fatal, "port.Open: No such file or directory");
}

// The link traces each incoming message as the forwarder passes it on (without its 0x00),
// before it hands it over, and says "Error:" for a trace file it cannot open.
TEST_F(SerialLinkTest, IncomingMessagesAreTracedByTheLink) {
    startListener();
    ASSERT_TRUE(pty->write("XY\0"s));
    ASSERT_TRUE(messagesReach(1));
    EXPECT_FALSE(std::filesystem::exists(tracePath)) << "debug is off";

    debug.flip();
    ASSERT_TRUE(pty->write("AB\0"s));
    ASSERT_TRUE(messagesReach(2));
    std::string record = readFile(tracePath);
    EXPECT_NE(record.find("\r\n41 42 \r\n\r\n"), std::string::npos) << record;
    ASSERT_TRUE(pty->write("EF\0"s));
    ASSERT_TRUE(messagesReach(3));
    record = readFile(tracePath);
    EXPECT_NE(record.find("\r\n45 46 \r\n\r\n"), std::string::npos) << record;

    dir.unlink("trace.log");
    std::filesystem::create_directory(tracePath);
    testsupport::captureStderr();
    ASSERT_TRUE(pty->write("CD\0"s));
    ASSERT_TRUE(messagesReach(4));
    std::string log = testsupport::takeStderr();
    EXPECT_EQ(messages[3], "CD") << "the message passes all the same";
    EXPECT_EQ(countOf(log, " Error: "), 1u) << log;
}

// Frames go out one at a time in the order of the calls; one that cannot have its turn
// within its deadline (a terminal that stopped reading holds the write before it) gives up
// with "port.Write: %v" and is never written.
TEST_F(SerialLinkTest, AFrameBehindAStalledWriteGivesUpAtItsDeadline) {
    startListener();
    const std::string stalled = std::string(1 << 20, 's') + '\0';
    bool stalledDone = false;
    error_code stalledResult = morva::bridge::errc::busy;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            stalledResult = co_await link.writeData(stalled);
            stalledDone = true;
        },
        asio::detached);
    runUntil([] { return false; }, 20ms);
    ASSERT_FALSE(stalledDone) << "the terminal reads nothing, so the write cannot finish";
    testsupport::captureStderr();
    error_code behind = runCo(io, link.writeData("{\"behind\":1}\0"s));
    std::string log = testsupport::takeStderr();
    EXPECT_EQ(behind, asio::error::timed_out);
    EXPECT_EQ(countOf(log, " port.Write: " + error_code(asio::error::timed_out).message() + "\n"),
              1u)
        << log;
    // The terminal reads again, the bridge writing meanwhile.
    std::string got;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (got.size() < stalled.size() && std::chrono::steady_clock::now() < until) {
        runUntil([] { return false; }, 1ms);
        got += pty->readExactly(stalled.size() - got.size(), 1ms);
    }
    EXPECT_TRUE(got == stalled) << got.size() << " of " << stalled.size() << " bytes";
    ASSERT_TRUE(runUntil([&] { return stalledDone; }));
    EXPECT_FALSE(stalledResult) << stalledResult.message();
    EXPECT_FALSE(runCo(io, link.writeData("after\0"s)));
    EXPECT_EQ(pty->readExactly(6, 2s), "after\0"s) << "the frame that gave up never follows";
    EXPECT_EQ(status.counters.writeFailures, 1u);
}

// Status: the port's name and state, and the counters the link moves.
TEST_F(SerialLinkTest, StatusFollowsThePortAndTheWrites) {
    startListener();
    EXPECT_EQ(status.link.state, morva::status::LinkState::up);
    EXPECT_EQ(status.link.address, "COM5");
    EXPECT_FALSE(runCo(io, link.writeData("x\0"s)));
    EXPECT_EQ(pty->readExactly(2, 2s), "x\0"s);
    EXPECT_EQ(status.counters.framesWritten, 1u);
    testsupport::captureStderr();
    pty->closeMaster();
    ASSERT_TRUE(runUntil([&] { return !link.portOpenForTest(); }));
    testsupport::takeStderr();
    EXPECT_EQ(status.link.state, morva::status::LinkState::down);
    EXPECT_EQ(status.counters.linkLosses, 1u);
    EXPECT_EQ(status.lastError, "port.Read: Input/output error");
}

}  // namespace
