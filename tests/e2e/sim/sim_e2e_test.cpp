// The simulator binary as the bridge meets it: over TCP and over a pseudo-terminal.

#include "sim_process.hpp"
#include "tests/support/ptys.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace simtest;
using namespace std::string_literals;

// The s suffix keeps the 0x00 bytes: as a plain C string this would end at its first byte and be
// empty. The same holds for the frames below and for expected texts that hold several messages.
const std::string probeFrame = "\0{\"method\":\"PingDevice\",\"step\":0}\0"s;
const std::string pingAnswer =
    "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"00\",\"responseCode\":"
    "\"0000\"},\"error\":false,\"errorDescription\":\"\"}\0"s;
const std::string identifyFrame =
    "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\"}}\0"s;
// Answers are compared byte for byte, so the order of members matters: those inside "params" stand
// in alphabetical order, here model, msgType, result, vendor.
const std::string identifyAnswer =
    "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"model\":\"SIM-1\",\"msgType\":"
    "\"identify\",\"result\":\"true\",\"vendor\":\"Morva\"},\"error\":false,"
    "\"errorDescription\":\"\"}\0"s;

// A socket that closes itself.
struct Connection {
    // A failed connection leaves fd negative and reports nothing, so a test checks fd itself where
    // a failure would be hard to read later. The destructor closes only a descriptor that was
    // opened.
    explicit Connection(unsigned short port) : fd(connectLocal(port)) {}
    ~Connection() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd;
};

TEST(SimTcp, AnswersTheProbeFrameExactlyAndLogsWhatCame) {
    testsupport::TempDir dir("sim-e2e");
    std::string logPath = (dir / "frames.log").string();
    SimProcess sim({"--listen", "127.0.0.1:0", "--log", logPath});
    ASSERT_EQ(sim.readyLine().rfind("morva-term-sim listening on 127.0.0.1:", 0), 0u)
        << sim.readyLine();
    ASSERT_NE(sim.port(), 0);
    {
        Connection c(sim.port());
        ASSERT_GE(c.fd, 0);
        writeAll(c.fd, probeFrame);
        // The empty message in front of the document gets no answer of its own.
        EXPECT_EQ(readFrames(c.fd, 1), pingAnswer);
    }
    // The log has a line per message with its 0x00 written as \x00, so the empty message that got
    // no answer still shows as a line of its own. Having read the answer, the test expects the log
    // to be complete without waiting.
    EXPECT_EQ(fileText(logPath), "\\x00\n{\"method\":\"PingDevice\",\"step\":0}\\x00\n");
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimTcp, ServesTheBridgesConnectionsOneAfterAnotherAndSeveralAtOnce) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--card-delay-ms", "0"});
    ASSERT_NE(sim.port(), 0) << sim.readyLine();
    {
        // The inner blocks close one connection before the next is opened, as a bridge does that
        // probes, identifies and then links.
        Connection probe(sim.port());
        writeAll(probe.fd, probeFrame);
        EXPECT_EQ(readFrames(probe.fd, 1), pingAnswer);
    }
    {
        Connection identify(sim.port());
        writeAll(identify.fd, identifyFrame);
        EXPECT_EQ(readFrames(identify.fd, 1), identifyAnswer);
    }
    Connection link(sim.port());
    Connection second(sim.port());
    // The second connection is served while the first is open and has sent nothing, so an idle
    // link must not hold up the others.
    writeAll(second.fd, identifyFrame);
    EXPECT_EQ(readFrames(second.fd, 1), identifyAnswer);
    // One request cut across two writes is one request.
    writeAll(link.fd, "{\"method\":\"PingDev"s);
    writeAll(link.fd, "ice\",\"step\":0}\0"s);
    EXPECT_EQ(readFrames(link.fd, 1), pingAnswer);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimTcp, AnInterruptEndsTheRunningPurchase) {
    // A card delay of 600000 ms is ten minutes, far longer than the test, so only the interrupt
    // can end the purchase.
    SimProcess sim({"--listen", "127.0.0.1:0", "--card-delay-ms", "600000"});
    Connection link(sim.port());
    ASSERT_GE(link.fd, 0) << sim.readyLine();
    // All three requests go out in one write, so the simulator also has to split them at their
    // 0x00 bytes.
    writeAll(
        link.fd,
        "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"amount\":\"100\"}}\0"s
        "{\"method\":\"PingDevice\",\"step\":0}\0"s
        "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"interrupt\"}}\0"s);
    // The order is the point: the ping is refused as busy while the purchase runs, then the
    // purchase ends as interrupted, and only then is the interrupt itself answered.
    EXPECT_EQ(readFrames(link.fd, 3),
              "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"responseCode\":\"1002\"},"
              "\"error\":true,\"errorDescription\":\"busy\"}\0"
              "{\"method\":\"Purchase\",\"step\":0,\"params\":{\"responseCode\":\"1001\"},"
              "\"error\":true,\"errorDescription\":\"interrupted\"}\0"
              "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"interrupt\","
              "\"result\":\"true\"},\"error\":false,\"errorDescription\":\"\"}\0"s);
    EXPECT_EQ(sim.stop(), 0);
}

// One run of the simulator: its switches, what is sent, and all that must come back. The scenario
// has a default, so cases that use switches alone can leave it out.
struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    std::string request;
    std::string expected;       // everything until the connection ends
    std::string scenario = {};  // the text of a --scenario file; empty: none
};

TEST(SimTcp, FaultSwitchesShapeTheAnswers) {
    const std::string statusMessage =
        "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"statusMessage\","
        "\"statMsgCode\":\"1\",\"statMsgDescription\":\"Insert card\"},\"error\":false,"
        "\"errorDescription\":\"\"}\0"s;
    // The reader below reads until the connection ends, so a case has to make the simulator close
    // it, by --close-after or by a "close" rule. A case with neither would wait for an end that
    // doesn't come.
    const std::vector<FaultCase> cases = {
        // Pieces are reassembled by the reader: the bytes are the same.
        {"pieces", {"--pieces", "7", "--close-after", "1"}, probeFrame, pingAnswer},
        {"joined", {"--joined", "--close-after", "1"}, probeFrame, statusMessage + pingAnswer},
        // Two requests, one answer, then the end of the stream.
        {"close-after", {"--close-after", "1"}, probeFrame + identifyFrame, pingAnswer},
        {"no-identify",
         {"--no-identify", "--close-after", "1"},
         identifyFrame,
         "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\","
         "\"result\":\"false\"},\"error\":false,\"errorDescription\":\"\"}\0"s},
        {"vendor and model",
         {"--vendor", "ABC", "--model", "X1", "--close-after", "1"},
         identifyFrame,
         "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"model\":\"X1\",\"msgType\":"
         "\"identify\",\"result\":\"true\",\"vendor\":\"ABC\"},\"error\":false,"
         "\"errorDescription\":\"\"}\0"s},
        // Scenario rules, alone and beside the switches.
        {"closed instead of the answer",
         {},
         probeFrame,
         "hello\0"s,
         R"({"PingDevice": {"before": ["hello"], "close": "instead"}})"},
        {"closed after the answer and what follows it",
         {},
         probeFrame + identifyFrame,
         pingAnswer + "{\"n\":1}\0"s,
         R"({"PingDevice": {"after": [{"n": 1}], "close": "after", "pieces": 3}})"},
        // --joined puts its status message in front of answers only; --close-after counts
        // answers only and closes as soon as the answer is written, before what follows it.
        {"with today's switches",
         {"--joined", "--close-after", "1"},
         probeFrame,
         "x\0"s + statusMessage + pingAnswer,
         R"({"PingDevice": {"before": ["x"], "after": ["y"]}})"},
        {"a method not named keeps its answer",
         {"--close-after", "1"},
         identifyFrame,
         identifyAnswer,
         R"({"Purchase": {"close": "instead"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--listen", "127.0.0.1:0"};
        testsupport::TempDir dir("sim-e2e");
        if (!c.scenario.empty()) {
            // The file must be complete before the simulator starts. The unnamed stream in the
            // next line is destroyed at the end of its statement, which flushes and closes the
            // file.
            std::string path = (dir / "s.json").string();
            std::ofstream(path) << c.scenario;
            args.insert(args.end(), {"--scenario", path});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A fresh simulator per case keeps counts such as that of --close-after from carrying
        // over.
        SimProcess sim(args);
        Connection link(sim.port());
        ASSERT_GE(link.fd, 0) << sim.readyLine();
        writeAll(link.fd, c.request);
        // Reading to the end, and not just one frame, also catches bytes that should not have been
        // sent, such as an answer to the second request in "close-after".
        EXPECT_EQ(readToEnd(link.fd), c.expected);
        EXPECT_EQ(sim.stop(), 0);
    }
}

TEST(SimTcp, RefuseKeepsThePortButRefusesConnections) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--refuse"});
    ASSERT_EQ(sim.readyLine().rfind("morva-term-sim refusing on 127.0.0.1:", 0), 0u)
        << sim.readyLine();
    // Even when it refuses, the simulator names a real port, which the connection attempt below
    // needs.
    ASSERT_NE(sim.port(), 0);
    EXPECT_EQ(connectLocal(sim.port()), -1);
    // This reads the errno left by the failed connection in the line above, so no call that might
    // change it may be put between the two.
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimTcp, SilentReadsButNeverAnswers) {
    testsupport::TempDir dir("sim-e2e");
    std::string logPath = (dir / "frames.log").string();
    SimProcess sim({"--listen", "127.0.0.1:0", "--silent", "--log", logPath});
    Connection link(sim.port());
    ASSERT_GE(link.fd, 0) << sim.readyLine();
    writeAll(link.fd, identifyFrame);
    // Wait until the frame has been read, then end the simulator: nothing came back.
    auto deadline = std::chrono::steady_clock::now() + patience;
    // With no answer to wait for, the log is the only sign that the frame was read. Stopping the
    // simulator earlier could pass the test without the request ever having been seen.
    while (fileText(logPath).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(fileText(logPath),
              "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\"}}"
              "\\x00\n");
    // The simulator is stopped before the read: its end closes the connection, so readToEnd()
    // returns, and an empty result covers the whole life of the link.
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(readToEnd(link.fd), "");
}

TEST(SimTcp, RejectsABadCommandLine) {
    SimProcess sim({"--pieces", "0"});
    EXPECT_EQ(sim.readyLine(), "");
    // The simulator has already ended by itself, so stop() gives its own exit status, 2 for a bad
    // command line.
    EXPECT_EQ(sim.stop(), 2);
}

// Reading and writing the slave side as the serial bridge does, one open per exchange.
std::string exchangeOverPort(const std::string& port, const std::string& frame) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program.
    int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        // The error is returned as text in place of an answer, so the caller's comparison fails
        // and prints the reason.
        return "open failed: " + std::string(std::strerror(errno));
    }
    writeAll(fd, frame);
    std::string answer = readFrames(fd, 1);
    ::close(fd);
    return answer;
}

TEST(SimPty, ServesTheLinkedPortAcrossReopensAndRemovesTheLink) {
    std::string why;
    if (!testsupport::pseudoTerminalsAvailable(why)) {
        GTEST_SKIP() << "no pseudo-terminals here: " << why;
    }
    testsupport::TempDir dir("sim-e2e");
    std::string port = (dir / "COM5").string();
    SimProcess sim({"--pty", port});
    // The ready line gives the link first and then, in parentheses, the device under /dev that it
    // points to.
    ASSERT_EQ(sim.readyLine().rfind("morva-term-sim listening on " + port + " (/dev/", 0), 0u)
        << sim.readyLine();
    ASSERT_TRUE(std::filesystem::is_symlink(port));
    // Probe, identification and the link reader each open the port anew.
    EXPECT_EQ(exchangeOverPort(port, probeFrame), pingAnswer);
    // The port was closed after the first exchange, so this one passes only if the simulator goes
    // on serving when its last reader leaves.
    EXPECT_EQ(exchangeOverPort(port, identifyFrame), identifyAnswer);
    EXPECT_EQ(exchangeOverPort(port, probeFrame), pingAnswer);
    EXPECT_EQ(sim.stop(), 0);
    // symlink_status() looks at the link itself. A plain exists(port) follows it, and would also
    // say false for a link left behind that points to a device already gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(port)));
}

TEST(SimPty, RefuseCreatesNoLink) {
    std::string why;
    if (!testsupport::pseudoTerminalsAvailable(why)) {
        GTEST_SKIP() << "no pseudo-terminals here: " << why;
    }
    testsupport::TempDir dir("sim-e2e");
    std::string port = (dir / "COM5").string();
    SimProcess sim({"--pty", port, "--refuse"});
    // The whole line is compared: no device in parentheses follows, since none is offered.
    EXPECT_EQ(sim.readyLine(), "morva-term-sim refusing on " + port);
    // Checked while the simulator still runs; after stop() a missing link could just as well mean
    // that it had been removed at the end.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(port)));
    EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
