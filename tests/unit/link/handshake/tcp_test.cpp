// connectionProbe and the Ethernet ModelCheck against a terminal on the loopback interface.

#include "bridge/diag/fatal_line.hpp"
#include "bridge/diag/print_buf.hpp"
#include "fakes.hpp"
#include "link/eth/link_handle.hpp"
#include "link/eth/tcp_connect.hpp"
#include "link/eth/tcp_identify.hpp"
#include "link/eth/tcp_probe.hpp"
#include "link/handshake/answer.hpp"
#include "link/handshake/timings.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/log_lines.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace handshake_test;
using testsupport::logMessages;

const std::string zero(1, '\0');
const std::string acceptedPing =
    R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},)"
    R"("error":false,"errorDescription":""})";
const std::string acceptedIdentify =
    R"({"method":"ServiceMessage","step":0,"params":{"model":"X1","msgType":"identify",)"
    R"("result":"true","vendor":"ABC"},"error":false,"errorDescription":""})";

morva::link::eth::TcpTimings quick() {
    morva::link::eth::TcpTimings t;
    t.connectLimit = 300ms;
    t.pauseAfterFailedConnect = 20ms;
    t.pauseBeforeConnect = 1ms;
    t.pauseBeforeRead = 1ms;
    t.readDeadline = 100ms;
    t.answerLimit = 400ms;
    t.pauseAfterFailedRead = 50ms;
    return t;
}

// One program's shared state as the handshakes see it.
struct Program {
    asio::io_context ioc;
    std::atomic<bool> reconnecting{false};
    morva::link::eth::TcpLinkHandle link;
    morva::link::eth::TcpEnv env(std::string address,
                                 morva::link::eth::TcpTimings timings = quick()) {
        return morva::link::eth::TcpEnv{std::move(address), reconnecting, link, nullptr, timings};
    }
};

struct Outcome {
    bool verdict;
    std::string console;
    std::vector<std::string> log;
    morva::diag::FatalLine fatal;
};

Outcome probe(Program& program, FakeTerminal& terminal, FakeTerminal::Session& session,
              morva::link::eth::TcpTimings timings = quick()) {
    start(program.ioc, terminal, session);
    auto env = program.env(terminal.address(), timings);
    testsupport::captureStdout();
    testsupport::captureStderr();
    auto result = run(program.ioc, morva::link::eth::connectionProbe(env));
    return Outcome{result.confirmed, testsupport::takeStdout(),
                   logMessages(testsupport::takeStderr()), result.fatal};
}

std::string probeConsole(const std::string& address) {
    return "\nProbing device at addr: " + address +
           "\n"
           "Prepared JSON:  {\"method\":\"PingDevice\",\"step\":0}\n"
           "Message HEX: 7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 65 22 2c 22 "
           "73 74 65 70 22 3a 30 7d \n"
           "Adding delimiters (0x00): 0 7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 "
           "63 65 22 2c 22 73 74 65 70 22 3a 30 7d 0 \n";
}

TEST(TcpTimings, ProductionDefaults) {
    // The tests shrink these; the programs run with them as they are.
    const morva::link::eth::TcpTimings t;
    EXPECT_EQ(t.connectLimit, 15s);
    EXPECT_EQ(t.connectAttempt, 3s);
    EXPECT_EQ(t.pauseAfterFailedConnect, 1s);
    EXPECT_EQ(t.pauseBeforeConnect, 500ms);
    EXPECT_EQ(t.pauseBeforeRead, 500ms);
    EXPECT_EQ(t.readDeadline, 1s);
    EXPECT_EQ(t.answerLimit, 15s);
    EXPECT_EQ(t.pauseAfterFailedRead, 1s);
    const morva::link::handshake::SerialTimings s;
    EXPECT_EQ(s.pauseBeforeOpen, 1s);
    EXPECT_EQ(s.pauseBeforeRead, 500ms);
    EXPECT_EQ(s.answerLimit, 3s);
    EXPECT_EQ(s.pauseAfterFailedRead, 10ms);
}

TEST(ConnectionProbe, ExchangesThePingAndClosesItsConnection) {
    Program program;
    FakeTerminal terminal(program.ioc);
    FakeTerminal::Session session{
        34, {{acceptedPing.substr(0, 10), 0ms}, {acceptedPing.substr(10) + zero, 20ms}}};
    auto out = probe(program, terminal, session);
    EXPECT_TRUE(out.verdict);
    EXPECT_EQ(session.received, morva::link::handshake::probeFrame());
    EXPECT_TRUE(session.closedByPeer);
    EXPECT_EQ(out.log, std::vector<std::string>{"Internal port: " + session.peer});
    EXPECT_EQ(out.console, probeConsole(terminal.address()) + "RCV: ==================\n" +
                               morva::diag::hexLine(acceptedPing) + "=======================\n");
    // The link handle holds the probe's connection, closed.
    ASSERT_NE(program.link.current(), nullptr);
    EXPECT_FALSE(program.link.current()->is_open());
}

TEST(ConnectionProbe, RejectedAnswerIsFalse) {
    Program program;
    FakeTerminal terminal(program.ioc);
    const std::string rejected =
        R"({"method":"PingDevice","step":0,"params":{"code":"00","responseCode":"0000"},"error":true})";
    FakeTerminal::Session session{34, {{rejected + zero, 0ms}}};
    auto out = probe(program, terminal, session);
    EXPECT_FALSE(out.verdict);
    EXPECT_EQ(out.log, std::vector<std::string>{"Internal port: " + session.peer});
    EXPECT_TRUE(session.closedByPeer);
}

TEST(ConnectionProbe, FirstOfTwoFramesIsTheAnswer) {
    Program program;
    FakeTerminal terminal(program.ioc);
    FakeTerminal::Session session{34,
                                  {{acceptedPing + zero + "{\"method\":\"Other\"}" + zero, 0ms}}};
    auto out = probe(program, terminal, session);
    EXPECT_TRUE(out.verdict);
    EXPECT_EQ(out.console, probeConsole(terminal.address()) + "RCV: ==================\n" +
                               morva::diag::hexLine(acceptedPing) + "=======================\n");
}

TEST(ConnectionProbe, SilentTerminalFailsReadsAfterTheDeadlineThenTimesOut) {
    Program program;
    FakeTerminal terminal(program.ioc);
    FakeTerminal::Session session{34, {}};
    auto began = std::chrono::steady_clock::now();
    auto out = probe(program, terminal, session);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(out.verdict);
    EXPECT_TRUE(session.closedByPeer);
    ASSERT_GE(out.log.size(), 4u);
    EXPECT_EQ(out.log.front(), "Internal port: " + session.peer);
    EXPECT_EQ(out.log.back(), "Timeout");
    const std::string timedOut = boost::system::error_code(asio::error::timed_out).message();
    for (std::size_t i = 1; i + 1 < out.log.size(); ++i) {
        EXPECT_EQ(out.log[i], "port.Read: " + timedOut);
    }
    EXPECT_GE(took, 400ms);
    // No RCV banner without an answer.
    EXPECT_EQ(out.console, probeConsole(terminal.address()));
}

TEST(ConnectionProbe, AnswerAfterTheReadDeadlineIsNeverRead) {
    // The deadline is set once: a late answer still ends in "Timeout".
    Program program;
    FakeTerminal terminal(program.ioc);
    FakeTerminal::Session session{34, {{acceptedPing + zero, 200ms}}};
    auto out = probe(program, terminal, session);
    EXPECT_FALSE(out.verdict);
    EXPECT_EQ(out.log.back(), "Timeout");
}

TEST(ConnectionProbe, ReconnectingOnlyConnects) {
    Program program;
    program.reconnecting = true;
    FakeTerminal terminal(program.ioc);
    FakeTerminal::Session session{0, {}};
    auto out = probe(program, terminal, session);
    EXPECT_TRUE(out.verdict);
    EXPECT_EQ(session.received, "");
    EXPECT_TRUE(session.closedByPeer);
    EXPECT_EQ(out.log,
              (std::vector<std::string>{
                  "Internal port: " + session.peer,
                  "Restored after disconnection. Extended handshake procedure skipped..."}));
    EXPECT_EQ(out.console, "\nProbing device at addr: " + terminal.address() + "\n");
}

// The probe's failures are returned as the fatal line for the program to write; the probe
// itself logs only its attempts.
TEST(ConnectionProbe, RefusedConnectIsTheFatalFailureAtOnce) {
    Program program;
    auto env = program.env(refusingAddress());
    testsupport::captureStderr();
    auto result = run(program.ioc, morva::link::eth::connectionProbe(env));
    EXPECT_EQ(testsupport::takeStderr(), "");
    EXPECT_FALSE(result.confirmed);
    ASSERT_TRUE(result.fatal);
    EXPECT_EQ(result.fatal->rfind("Device detection error: ", 0), 0u) << *result.fatal;
    EXPECT_NE(result.fatal->find("refused"), std::string::npos) << *result.fatal;
}

TEST(ConnectionProbe, HostThatNeverAnswersFailsAtTheConnectLimit) {
    Program program;
    SilentHostConnector connector;
    auto env = program.env("10.0.0.5:2000");
    env.connector = &connector;
    testsupport::captureStderr();
    auto result = run(program.ioc, morva::link::eth::connectionProbe(env));
    auto log = logMessages(testsupport::takeStderr());
    EXPECT_FALSE(result.confirmed);
    EXPECT_EQ(result.fatal, "Device detection error: connection timeout");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log, std::vector<std::string>(log.size(), "Timeout error"));
}

TEST(ConnectionProbe, RetriesOtherConnectFailuresAndStoresOnlyTheConnectionThatStands) {
    Program program;
    FakeTerminal terminal(program.ioc);
    FakeTerminal::Session session{0, {}};
    program.reconnecting = true;
    SilentHostConnector connector;
    connector.connectAtAttempt = 2;
    connector.link = &program.link;
    auto timings = quick();
    timings.connectAttempt = 3s;
    timings.connectLimit = 10s;
    start(program.ioc, terminal, session);
    auto env = program.env(terminal.address(), timings);
    env.connector = &connector;
    testsupport::captureStderr();
    EXPECT_TRUE(run(program.ioc, morva::link::eth::connectionProbe(env)).confirmed);
    auto log = logMessages(testsupport::takeStderr());
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Timeout error", "Timeout error", "Internal port: " + session.peer,
                       "Restored after disconnection. Extended handshake procedure skipped..."}));
    ASSERT_EQ(connector.addresses.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(connector.addresses[i], terminal.address());
        EXPECT_EQ(connector.timeouts[i], std::chrono::seconds(3));
    }
    // A writer waiting for the link must never pick up an attempt still under way.
    EXPECT_EQ(connector.inLink, std::vector<bool>(3, false));
    EXPECT_EQ(program.link.current().get(), connector.sockets[2]);
}

TEST(ConnectionProbe, LimitArgumentOverridesTheDefault) {
    Program program;
    SilentHostConnector connector;
    auto timings = quick();
    timings.connectLimit = std::chrono::hours(1);
    auto env = program.env("10.0.0.5:2000", timings);
    env.connector = &connector;
    testsupport::captureStderr();
    auto started = std::chrono::steady_clock::now();
    // run gives up after 30 s; the one-second limit ends the probe well before.
    auto result = run(program.ioc, morva::link::eth::connectionProbe(env, std::chrono::seconds(1)));
    testsupport::takeStderr();
    EXPECT_EQ(result.fatal, "Device detection error: connection timeout");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ConnectTcp, RefusedAndMalformedAddresses) {
    asio::io_context ioc;
    asio::ip::tcp::socket socket(ioc);
    auto ec = run(ioc, morva::link::eth::connectTcp(socket, refusingAddress(), 3s));
    EXPECT_NE(ec.message().find("refused"), std::string::npos) << ec.message();
    ioc.restart();
    ec = run(ioc, morva::link::eth::connectTcp(socket, "127.0.0.1", 3s));
    EXPECT_EQ(ec, asio::error::invalid_argument);
    ioc.restart();
    ec = run(ioc, morva::link::eth::connectTcp(socket, "127.0.0.1:notaport", 3s));
    EXPECT_EQ(ec, asio::error::invalid_argument);
}

TEST(ConnectTcp, ResolvesAHostName) {
    asio::io_context ioc;
    FakeTerminal terminal(ioc);
    FakeTerminal::Session session{0, {}};
    start(ioc, terminal, session);
    asio::ip::tcp::socket socket(ioc);
    auto port = terminal.address().substr(terminal.address().rfind(':'));
    auto connectAndClose = [&]() -> asio::awaitable<boost::system::error_code> {
        auto ec = co_await morva::link::eth::connectTcp(socket, "localhost" + port, 3s);
        socket.close();
        co_return ec;
    };
    auto ec = run(ioc, connectAndClose());
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(session.closedByPeer);
}

// The Ethernet ModelCheck.

struct Identified {
    std::string console;
    std::vector<std::string> log;
    morva::link::handshake::Identity identity;
};

Identified identify(Program& program, FakeTerminal& terminal, FakeTerminal::Session& session) {
    start(program.ioc, terminal, session);
    auto env = program.env(terminal.address());
    testsupport::captureStdout();
    testsupport::captureStderr();
    auto identity = run(program.ioc, morva::link::eth::ModelCheck(env));
    return Identified{testsupport::takeStdout(), logMessages(testsupport::takeStderr()), identity};
}

TEST(EthernetModelCheck, SendsTheIdentifyFrameAndLogsVendorAndModel) {
    Program program;
    // The flag is the probe's business only.
    program.reconnecting = true;
    FakeTerminal terminal(program.ioc);
    FakeTerminal::Session session{69, {{acceptedIdentify + zero, 0ms}}};
    auto out = identify(program, terminal, session);
    EXPECT_EQ(session.received, morva::link::handshake::identifyFrame());
    EXPECT_TRUE(session.closedByPeer);
    EXPECT_EQ(out.log,
              (std::vector<std::string>{"Start ModelCheck", "Internal port: " + session.peer,
                                        "Vendor: ABC,  model: X1"}));
    EXPECT_EQ(out.identity.vendor, "ABC");
    EXPECT_EQ(out.identity.model, "X1");
    EXPECT_FALSE(out.identity.fatal);
    EXPECT_EQ(out.console, "Data to send: ==================\n" +
                               morva::diag::hexLine(morva::link::handshake::identifyFrame()) +
                               "=======================\n"
                               "RCV: ==================\n" +
                               morva::diag::hexLine(acceptedIdentify) +
                               "=======================\n");
    ASSERT_NE(program.link.current(), nullptr);
    EXPECT_FALSE(program.link.current()->is_open());
}

TEST(EthernetModelCheck, MissingModelAndUnacceptedAnswers) {
    struct Case {
        std::string answer;
        std::string line;
    };
    const std::vector<Case> cases = {
        {R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify","result":"true","vendor":"ABC"}})",
         "Vendor: ABC,  model: "},
        {R"({"method":"ServiceMessage","step":0,"params":{"msgType":"identify","result":"true","vendor":"ABC"},"errorDescription":"e"})",
         "Vendor: ,  model: "},
    };
    for (const auto& c : cases) {
        Program program;
        FakeTerminal terminal(program.ioc);
        FakeTerminal::Session session{69, {{c.answer + zero, 0ms}}};
        auto out = identify(program, terminal, session);
        ASSERT_EQ(out.log.size(), 3u);
        EXPECT_EQ(out.log[2], c.line);
    }
}

// Every failure is the fatal line for the program to write, with nothing logged for it here.
TEST(EthernetModelCheck, FailuresAreReturned) {
    struct Case {
        const char* name;
        std::vector<FakeTerminal::Reply> replies;
        std::string fatal;  // a prefix of it when it ends in ": "
        std::vector<std::string> logBefore;
    };
    const std::vector<Case> cases = {
        {"negative",
         {{R"({"method":"ServiceMessage","params":{"result":"false"}})" + zero, 0ms}},
         "Identify error",
         {}},
        {"unreadable",
         {{R"({"method":"ServiceMessage","params":{"vendor":1}})" + zero, 0ms}},
         "Identify error: ",
         {}},
        {"zero first", {{zero + acceptedIdentify + zero, 0ms}}, "Identify error: ", {}},
        {"no answer", {}, "Identify error: timeout", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program program;
        FakeTerminal terminal(program.ioc);
        FakeTerminal::Session session{69, c.replies};
        auto out = identify(program, terminal, session);
        ASSERT_TRUE(out.identity.fatal);
        if (c.fatal.ends_with(": ")) {
            EXPECT_EQ(out.identity.fatal->rfind(c.fatal, 0), 0u) << *out.identity.fatal;
            EXPECT_GT(out.identity.fatal->size(), c.fatal.size());
        } else {
            EXPECT_EQ(*out.identity.fatal, c.fatal);
        }
        for (const auto& line : out.log) {
            EXPECT_EQ(line.find("Identify error"), std::string::npos) << line;
        }
        EXPECT_TRUE(session.closedByPeer) << "the connection is closed on every way out";
    }
}

TEST(EthernetModelCheck, ConnectFailuresAreReturned) {
    {
        Program program;
        auto env = program.env(refusingAddress());
        testsupport::captureStderr();
        auto identity = run(program.ioc, morva::link::eth::ModelCheck(env));
        EXPECT_EQ(logMessages(testsupport::takeStderr()),
                  std::vector<std::string>{"Start ModelCheck"});
        ASSERT_TRUE(identity.fatal);
        EXPECT_EQ(identity.fatal->rfind("Identify error: ", 0), 0u);
        EXPECT_NE(identity.fatal->find("refused"), std::string::npos) << *identity.fatal;
    }
    {
        Program program;
        SilentHostConnector connector;
        auto env = program.env("10.0.0.5:2000");
        env.connector = &connector;
        testsupport::captureStderr();
        auto identity = run(program.ioc, morva::link::eth::ModelCheck(env));
        auto log = logMessages(testsupport::takeStderr());
        EXPECT_EQ(identity.fatal, "Identify error: connection timeout");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "Timeout error");
    }
}

}  // namespace
