// The console line that follows a fixed line and says why: the connect error behind "Timeout
// error", a trace file that cannot be written, a request dropped while the link reconnects.
// Each shows once per cause, and the fixed lines stay as they were.

#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/private_network.hpp"

#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <regex>

namespace ethe2e {
namespace {

using namespace std::string_literals;

// The bridge with its log on standard output too, so that a test sees the log and the
// console in the one order the bridge wrote them.
std::unique_ptr<testsupport::Process> startMerged(const std::vector<std::string>& args,
                                                  const std::filesystem::path& dir = {}) {
    testsupport::ProcessOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "exec \"$0\" \"$@\" 2>&1", MORVA_ETH_BINARY};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDir = dir;
    return std::make_unique<testsupport::Process>(options);
}

// The text with the date and time taken off every log line.
std::string withoutDates(const std::string& text) {
    static const std::regex date("(^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
    return std::regex_replace(text, date, "$1");
}

struct ConnectCase {
    std::string name;
    std::vector<std::string> args;
    std::string address;
    std::string cause;  // the cause line, without its line feed
};

// Three attempts, each logged "Timeout error"; the cause only after the first.
void expectCauseOnce(const ConnectCase& c) {
    SCOPED_TRACE(c.name);
    auto bridge = startMerged(c.args);
    std::size_t at = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto next = bridge->waitFor(Stream::out, "Timeout error\n", 20s, at);
        ASSERT_TRUE(next) << bridge->out();
        at = *next;
    }
    bridge->kill();
    const std::string shown = withoutDates(bridge->out());
    const std::string expected = "\nProbing device at addr: " + c.address + "\nTimeout error\n" +
                                 c.cause + "\nTimeout error\nTimeout error\n";
    const auto probing = shown.find("\nProbing device at addr:");
    ASSERT_NE(probing, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(probing, expected.size()), expected);
    EXPECT_EQ(countOf(shown, c.cause), 1u) << shown;
}

TEST(EthCauseLines, PortOutsideTheTcpRangeIsNamedOnceAfterTimeoutError) {
    expectCauseOnce({"port 70000",
                     {"-ip", "127.0.0.1", "-port", "70000"},
                     "127.0.0.1:70000",
                     "Cannot connect to 127.0.0.1:70000: Invalid argument (the port must be a "
                     "number from 0 to 65535)"});
}

// In a network of the test's own, with its loopback only: no route leaves it, and no name
// resolves.
TEST(EthCauseLines, UnreachableNetworkAndUnknownNameAreNamedOnce) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace of its own";
    }
    testsupport::PrivateNetworkScope network;
    if (!network.error().empty()) {
        GTEST_SKIP() << network.error();
    }
    const std::vector<ConnectCase> cases = {
        {"no route",
         {"-ip", "192.0.2.1"},
         "192.0.2.1:2000",
         "Cannot connect to 192.0.2.1:2000: Network is unreachable"},
        {"a name that does not resolve",
         {"-ip", "terminal.invalid"},
         "terminal.invalid:2000",
         "Cannot connect to terminal.invalid:2000: Host not found (non-authoritative), try again "
         "later"},
    };
    for (const auto& c : cases) {
        expectCauseOnce(c);
    }
}

const std::string debugRequest =
    R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})";
const std::string balanceRequest = R"({"method":"GetBalance","step":0})";
const std::string wrote = "Wrote " + std::to_string(balanceRequest.size() + 1) + " bytes.\n";

// trace.log is a directory, so no record can be added, whoever runs the bridge.
class EthTraceFault : public ServingBridge {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir_.path() / "trace.log");
        startServing();
    }

    void flipDebug(testsupport::WsClient& ecr, const std::string& state) {
        ASSERT_FALSE(ecr.sendText(debugRequest));
        auto reply = ecr.receive(5s);
        ASSERT_FALSE(reply.ec) << reply.ec.message();
        EXPECT_NE(reply.data.find("\"msgType\":\"" + state + "\""), std::string::npos)
            << reply.data;
    }

    // One request written; the console from `from` once it shows `expected` (or after 10 s).
    std::string writeOne(testsupport::WsClient& ecr, std::size_t from,
                         const std::string& expected) {
        EXPECT_FALSE(ecr.sendText(balanceRequest));
        EXPECT_EQ(linkBytes(linkAt_, balanceRequest.size() + 1), balanceRequest + "\0"s);
        linkAt_ += balanceRequest.size() + 1;
        EXPECT_TRUE(bridge_->waitFor(Stream::out, expected, 10s, from));
        return bridge_->out().substr(from);
    }

    std::size_t linkAt_ = 0;
};

// Once after each switch-on, right after the "Wrote" line of the frame whose record failed.
TEST_F(EthTraceFault, AnUnwritableTraceIsSaidOnceAfterEachSwitchOn) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    const std::string fault = "Trace record not written to " +
                              (dir_.path() / "trace.log").string() + ": Is a directory\n";
    const auto from = bridge_->mark(Stream::out);
    std::string expected;
    const auto expectNext = [&](const std::string& lines) {
        expected += lines;
        EXPECT_EQ(writeOne(ecr, from, expected), expected);
    };

    flipDebug(ecr, "debugOn");
    expectNext(wrote + fault);
    expectNext(wrote);
    flipDebug(ecr, "debugOff");
    expectNext(wrote);
    flipDebug(ecr, "debugOn");
    expectNext(wrote + fault);
    expectNext(wrote);
    // The log keeps its silence about it.
    EXPECT_EQ(bridge_->err().find("trace.log"), std::string::npos) << bridge_->err();
    EXPECT_EQ(bridge_->err().find("Error"), std::string::npos) << bridge_->err();
}

const std::string busyLine =
    "Request dropped: the terminal link is reconnecting; requests get no reply until it is "
    "back\n";

class EthBusyNotice : public ServingBridge {
  protected:
    void SetUp() override {
        // An accept queue of one: with it filled, a reconnection waits until the terminal
        // accepts again.
        FakeTerminalOptions options;
        options.backlog = 0;
        startServing(options);
    }
};

// A request dropped while reconnecting vanished without a word: now the console says it,
// once per reconnection however many are dropped, and the log still says nothing of it.
TEST_F(EthBusyNotice, FirstDroppedRequestOfEachReconnectionIsSaidOnce) {
    testsupport::WsClient ecr;
    connectEcr(ecr);
    const std::string busy = R"({"method":"Audit","step":0,"params":{"merchantId":"busy"}})";
    const std::string after = R"({"method":"CheckConnection","step":0})";
    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        terminal_->pauseAccepting();
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket filler(io);
        filler.connect({boost::asio::ip::make_address("127.0.0.1"), terminal_->port()});

        const auto outMark = bridge_->mark(Stream::out);
        const auto errMark = bridge_->mark(Stream::err);
        terminal_->close(link_);
        ASSERT_TRUE(bridge_->waitFor(Stream::err, "\nTrying to reconnect...\n", 10s, errMark));
        for (int i = 0; i < 3; ++i) {
            ASSERT_FALSE(ecr.sendText(busy));
        }
        ASSERT_TRUE(bridge_->waitFor(Stream::out, busyLine, 10s, outMark))
            << bridge_->out().substr(outMark);

        const std::size_t firstNew = terminal_->connections();
        terminal_->resumeAccepting();
        ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Listening Network...", 20s, errMark));
        // Filler, reconnection probe, new reader.
        ASSERT_TRUE(terminal_->waitConnections(firstNew + 3, 10s));
        link_ = terminal_->connections() - 1;
        // Once this one is on the link, the dropped ones before it have all been judged.
        ASSERT_TRUE(terminal_->waitUntil(
            [&] {
                if (!ecr.sendText(after)) {
                    return terminal_->waitReceived(link_, after.size() + 1, 500ms);
                }
                return false;
            },
            10s));
        const std::string console = bridge_->out().substr(outMark);
        EXPECT_EQ(countOf(console, busyLine), 1u) << console;
        // The probe's line of the reconnection comes first.
        EXPECT_LT(console.find("\nProbing device at addr:"), console.find(busyLine)) << console;
        EXPECT_EQ(bridge_->err().find("Request dropped"), std::string::npos);
    }
    EXPECT_EQ(countOf(bridge_->out(), busyLine), 2u);
}

}  // namespace
}  // namespace ethe2e
