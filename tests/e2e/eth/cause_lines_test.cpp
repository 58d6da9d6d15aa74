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
    const std::string expected = "\nProbing device at addr: " + c.address +
                                 "\nTimeout error\n" + c.cause +
                                 "\nTimeout error\nTimeout error\n";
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

}  // namespace
}  // namespace ethe2e
