// Start-up of morva-json-eth: banner, command line, detection, probe, identification and
// the HTTP server's port.

#include "cmd/morva-json-eth/options.hpp"
#include "tests/e2e/eth/bridge_fixture.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <csignal>

namespace ethe2e {
namespace {

TEST(EthStartup, HelpPrintsTheBannerAndOnlyTheUsage) {
    if (std::string(MORVA_BUILD_ID_TEXT) != "27012021") {
        GTEST_SKIP() << "built with another identifier: " << MORVA_BUILD_ID_TEXT;
    }
    for (const char* help : {"-h", "-help", "--help"}) {
        SCOPED_TRACE(help);
        auto bridge = startBridge({help});
        auto status = bridge->waitExit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 2);
        EXPECT_EQ(bridge->out(), defaultBanner);
        EXPECT_EQ(bridge->err(), morva::cmd::eth::usageText());
    }
}

TEST(EthStartup, BadCommandLineNamesTheProblemAndEndsWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-x"}, "option is not defined: -x"},
        {{"-ip", "127.0.0.1", "-wsport", "1"}, "option is not defined: -wsport"},
        {{"-ip"}, "option needs a value: -ip"},
        {{"-port", "1", "--wsp"}, "option needs a value: -wsp"},
        {{"-ip", "127.0.0.1", "-hold-answers", "0"},
         "invalid value \"0\" for -hold-answers: seconds from 1 to 3600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto bridge = startBridge(c.args);
        auto status = bridge->waitExit(10s);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 2);
        EXPECT_EQ(bridge->err(), c.message + "\n" + morva::cmd::eth::usageText());
        // The banner, and nothing detected.
        EXPECT_EQ(bridge->out().find("OS windows detected"), std::string::npos) << bridge->out();
        EXPECT_EQ(bridge->out().rfind("\nDravenko generic ECR ethernet application\n", 0), 0u);
    }
}

// The console lines of detection and probe, and the exact frames on the wire.
TEST(EthStartup, DetectsProbesAndIdentifies) {
    FakeTerminal terminal;
    auto wsp = testsupport::freeTcpPortText();
    auto bridge = startBridge({"-ip=127.0.0.1", "-port=" + terminal.portText(), "-wsp=" + wsp});
    ASSERT_TRUE(bridge->waitForLine(Stream::err, "Socket waiting connection on * : " + wsp, 20s))
        << bridge->err();
    ASSERT_TRUE(terminal.waitConnections(3, 10s));
    std::string out = bridge->out();
    const std::string address = "127.0.0.1:" + terminal.portText();
    const std::string expectedStart =
        defaultBanner + "OS windows detected\n\nConnection options: " + address +
        " WebSoket: " + wsp + "\n\n\nProbing device at addr: " + address + "\n";
    EXPECT_EQ(out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(out.find("Prepared JSON:  {\"method\":\"PingDevice\",\"step\":0}\n"),
              std::string::npos)
        << out;
    const std::string hex =
        "7b 22 6d 65 74 68 6f 64 22 3a 22 50 69 6e 67 44 65 76 69 63 65 22 2c 22 73 74 65 70 22 "
        "3a 30 7d ";
    EXPECT_NE(out.find("Message HEX: " + hex + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Adding delimiters (0x00): 0 " + hex + "0 \n"), std::string::npos) << out;

    EXPECT_EQ(terminal.received(0), probeFrame);
    EXPECT_EQ(terminal.received(0).size(), 34u);
    EXPECT_EQ(terminal.received(1), identifyFrame);
    EXPECT_EQ(terminal.received(2), "") << "the link reader writes nothing by itself";

    auto vendor = bridge->waitForLine(Stream::err, "Vendor:", 1s);
    ASSERT_TRUE(vendor);
    EXPECT_NE(vendor->find(" Vendor: ABC,  model: X1"), std::string::npos) << *vendor;
    const std::string err = bridge->err();
    EXPECT_LT(err.find("Vendor:"), err.find("Socket waiting connection"));
}

std::string probeAnswerWith(const std::string& members) {
    return "{\"method\":\"PingDevice\",\"step\":0," + members + "}" + std::string(1, '\0');
}

// Answers to the probe: an accepted one lets start-up go on to identification, any other
// ends it with "Handshake failed".
TEST(EthStartup, ProbeAnswersAcceptedAndRejected) {
    const std::string ok = "\"params\":{\"code\":\"00\",\"responseCode\":\"0000\"}";
    struct Case {
        std::string name;
        std::string answer;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"full answer", acceptedProbeAnswer, true},
        {"without error members", probeAnswerWith(ok), true},
        {"further parameters",
         probeAnswerWith("\"params\":{\"code\":\"00\",\"responseCode\":\"0000\",\"x\":\"y\"}"),
         true},
        {"code 0", probeAnswerWith("\"params\":{\"code\":\"0\",\"responseCode\":\"0000\"}"), false},
        {"code 000", probeAnswerWith("\"params\":{\"code\":\"000\",\"responseCode\":\"0000\"}"),
         false},
        {"responseCode 00", probeAnswerWith("\"params\":{\"code\":\"00\",\"responseCode\":\"00\"}"),
         false},
        {"method in other case",
         "{\"method\":\"pingdevice\",\"step\":0," + ok + "}" + std::string(1, '\0'), false},
        {"step 1", "{\"method\":\"PingDevice\",\"step\":1," + ok + "}" + std::string(1, '\0'),
         false},
        {"error true", probeAnswerWith(ok + ",\"error\":true"), false},
        {"errorDescription", probeAnswerWith(ok + ",\"errorDescription\":\"x\""), false},
        {"code as a number", probeAnswerWith("\"params\":{\"code\":0,\"responseCode\":\"0000\"}"),
         false},
        {"lone 0x00", std::string(1, '\0'), false},
        {"no params", probeAnswerWith("\"error\":false"), false},
    };
    // Each case has a terminal and a bridge of its own; they run side by side.
    struct Run {
        std::unique_ptr<FakeTerminal> terminal;
        std::unique_ptr<testsupport::Process> bridge;
    };
    std::vector<Run> runs;
    for (const auto& c : cases) {
        Run r;
        r.terminal = std::make_unique<FakeTerminal>();
        r.terminal->setProbeAnswer(c.answer);
        r.bridge = startBridge({"-ip", "127.0.0.1", "-port", r.terminal->portText(), "-wsp",
                                testsupport::freeTcpPortText()});
        runs.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto& r = runs[i];
        if (cases[i].accepted) {
            EXPECT_TRUE(r.bridge->waitForLine(Stream::err, "Vendor: ABC,  model: X1", 20s))
                << r.bridge->err();
        } else {
            auto status = r.bridge->waitExit(20s);
            ASSERT_TRUE(status);
            EXPECT_EQ(status->code, 1);
            auto err = r.bridge->err();
            EXPECT_NE(err.find(" Handshake failed\n"), std::string::npos) << err;
            EXPECT_EQ(r.terminal->connections(), 1u) << "no identification after a failed probe";
        }
    }
}

TEST(EthStartup, RefusedConnectEndsStartUp) {
    auto port = testsupport::freeTcpPortText();
    auto bridge = startBridge({"-ip", "127.0.0.1", "-port", port});
    auto status = bridge->waitExit(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
    auto line = bridge->waitForLine(Stream::err, "Device detection error:", 1s);
    ASSERT_TRUE(line) << bridge->err();
    EXPECT_NE(line->find("Device detection error: Connection refused"), std::string::npos) << *line;
    EXPECT_EQ(countOf(bridge->err(), "Timeout error"), 0u) << "a refused connect is not retried";
}

std::string identifyWith(const std::string& params, const std::string& rest = "") {
    return "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{" + params + "}" + rest + "}" +
           std::string(1, '\0');
}

TEST(EthStartup, IdentificationAcceptedNegativeAndUnreadable) {
    struct Case {
        std::string name;
        std::string answer;
        std::string line;  // the line that must appear
        int exitCode;      // -1: start-up goes on
    };
    const std::string id = "\"msgType\":\"identify\"";
    const std::vector<Case> cases = {
        {"accepted", identifyAnswer("ABC", "X1"), " Vendor: ABC,  model: X1\n", -1},
        {"without model",
         identifyWith(id + ",\"result\":\"true\",\"vendor\":\"ABC\"",
                      ",\"error\":false,\"errorDescription\":\"\""),
         " Vendor: ABC,  model: \n", -1},
        {"error true",
         identifyWith(id + ",\"result\":\"true\",\"vendor\":\"ABC\"", ",\"error\":true"),
         " Vendor: ,  model: \n", -1},
        {"result TRUE", identifyWith(id + ",\"result\":\"TRUE\",\"vendor\":\"ABC\""),
         " Vendor: ,  model: \n", -1},
        {"negative", identifyWith(id + ",\"result\":\"false\""), " Identify error\n", 1},
        {"negative of another method",
         "{\"method\":\"Other\",\"params\":{\"result\":\"false\"}}" + std::string(1, '\0'),
         " Identify error\n", 1},
        {"unreadable", identifyWith(id + ",\"result\":1"), " Identify error: ", 1},
        {"lone 0x00", std::string(1, '\0'), " Identify error: ", 1},
    };
    struct Run {
        std::unique_ptr<FakeTerminal> terminal;
        std::unique_ptr<testsupport::Process> bridge;
        std::string wsp;
    };
    std::vector<Run> runs;
    for (const auto& c : cases) {
        Run r;
        r.terminal = std::make_unique<FakeTerminal>();
        r.terminal->setIdentifyAnswer(c.answer);
        r.wsp = testsupport::freeTcpPortText();
        r.bridge =
            startBridge({"-ip", "127.0.0.1", "-port", r.terminal->portText(), "-wsp", r.wsp});
        runs.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto& r = runs[i];
        if (cases[i].exitCode < 0) {
            EXPECT_TRUE(r.bridge->waitForLine(Stream::err,
                                              "Socket waiting connection on * : " + r.wsp, 20s))
                << r.bridge->err();
            EXPECT_NE(r.bridge->err().find(cases[i].line), std::string::npos) << r.bridge->err();
        } else {
            auto status = r.bridge->waitExit(20s);
            ASSERT_TRUE(status);
            EXPECT_EQ(status->code, cases[i].exitCode);
            auto err = r.bridge->err();
            EXPECT_NE(err.find(cases[i].line), std::string::npos) << err;
            EXPECT_EQ(err.find("Socket waiting connection"), std::string::npos) << err;
        }
    }
}

// Detection and identification run first; then the taken port ends the process with one log
// line after the waiting line.
TEST(EthStartup, TakenWebSocketPortEndsTheProcess) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::tcp::v4(), 0});
    auto wsp = std::to_string(taken.local_endpoint().port());
    FakeTerminal terminal;
    auto bridge = startBridge({"-ip", "127.0.0.1", "-port", terminal.portText(), "-wsp", wsp});
    auto status = bridge->waitExit(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
    auto err = bridge->err();
    auto waiting = err.find(" Socket waiting connection on * : " + wsp + "\n");
    ASSERT_NE(waiting, std::string::npos) << err;
    EXPECT_NE(err.find("Vendor: ABC,  model: X1"), std::string::npos);
    auto after = err.substr(err.find('\n', waiting) + 1);
    // One line about the failure; the link reader's lines may come before it.
    std::size_t failureLines = 0;
    for (std::size_t at = 0; at < after.size();) {
        auto end = after.find('\n', at);
        auto line = after.substr(at, end - at);
        if (line.find("Listening Network") == std::string::npos &&
            line.find("Internal port:") == std::string::npos) {
            ++failureLines;
            EXPECT_NE(line.find("in use"), std::string::npos) << line;
        }
        at = end + 1;
    }
    EXPECT_EQ(failureLines, 1u) << after;
}

TEST(EthStartup, WebSocketPortThatIsNoNumberEndsTheProcess) {
    FakeTerminal terminal;
    auto bridge = startBridge({"-ip", "127.0.0.1", "-port", terminal.portText(), "-wsp", "http"});
    auto status = bridge->waitExit(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(bridge->err().find(" Socket waiting connection on * : http\n"), std::string::npos)
        << bridge->err();
    EXPECT_GE(terminal.connections(), 2u) << "detection and identification ran first";
}

}  // namespace
}  // namespace ethe2e

namespace ethe2e {
namespace {

// Stop while detection still waits for the probe's answer: the process ends at once with
// status 0, and the exit step closes the probe's connection.
TEST(EthStartup, StopDuringDetectionEndsWithStatus0) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        FakeTerminal terminal;
        terminal.setProbeAnswer(std::nullopt);
        auto bridge = startBridge({"-ip", "127.0.0.1", "-port", terminal.portText()});
        ASSERT_TRUE(terminal.waitReceived(0, probeFrame.size(), 10s));
        bridge->signal(sig);
        auto status = bridge->waitExit(5s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
        EXPECT_TRUE(terminal.waitClosed(0, 5s));
        EXPECT_EQ(bridge->err().find("Socket waiting"), std::string::npos);
    }
}

}  // namespace
}  // namespace ethe2e
