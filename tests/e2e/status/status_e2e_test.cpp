// The status listener of a running bridge: what /status, /metrics and /healthz say from
// detection through traffic, a link loss and the reconnection, and a listener that cannot
// be bound.

#include "tests/e2e/status/status_bridge.hpp"
#include "tests/support/ws_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <cstdlib>
#include <fstream>

namespace statuse2e {
namespace {

namespace json = boost::json;

// at() throws when a member is missing, so a renamed counter fails the test instead of reading as
// 0.
std::int64_t counter(const json::value& s, const char* name) {
    return s.at("counters").at(name).to_number<std::int64_t>();
}

std::string state(const json::value& s) {
    return std::string(s.at("link").at("state").as_string());
}

TEST_F(StatusBridge, ShowsDetectionUntilTheTerminalIsIdentified) {
    // A terminal that never answers the probe keeps the bridge detecting.
    terminal_->setProbeAnswer(std::nullopt);
    startBridge();
    // get() retries while the listener is not yet up, so ec is still set only if all 200 attempts
    // failed.
    const auto health = get("/healthz");
    ASSERT_FALSE(health.ec) << bridge_->err();
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body, "detecting\n");
    const json::value s = status();
    EXPECT_EQ(state(s), "detecting");
    EXPECT_EQ(s.at("program"), "morva-json-eth");
    EXPECT_EQ(s.at("session").at("open"), false);
}

TEST_F(StatusBridge, CountersFollowTrafficALinkLossAndTheReconnection) {
    terminal_->setIdentifyAnswer(ethe2e::identifyAnswer("Acme", "T-1"));
    startBridge();
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Socket waiting connection on * : " + wsp_, 20s))
        << bridge_->err();
    ASSERT_TRUE(terminal_->waitConnections(3, 20s));
    // The third connection alone does not mean that /status already says up, so the state is
    // polled before the snapshot below is taken.
    ASSERT_TRUE(waitStatus([](const json::value& s) { return state(s) == "up"; }));
    json::value s = status();
    EXPECT_EQ(s.at("link").at("address"), json::value("127.0.0.1:" + terminal_->portText()));
    EXPECT_EQ(s.at("link").at("vendor"), "Acme");
    EXPECT_EQ(s.at("link").at("model"), "T-1");
    // The same path gives 503 while the bridge is detecting, as the test above shows.
    EXPECT_EQ(get("/healthz").status, 200);

    testsupport::WsClient ecr;
    ASSERT_FALSE(ecr.connect(static_cast<std::uint16_t>(std::stoi(wsp_))));
    ASSERT_TRUE(
        waitStatus([](const json::value& v) { return v.at("session").at("open") == true; }));
    // One method that reaches the terminal and one that is refused, so each of the two counters
    // awaited below must stand at exactly 1.
    ASSERT_FALSE(ecr.sendText(R"({"method":"Purchase","step":0,"params":{"amount":"100"}})"));
    ASSERT_FALSE(ecr.sendText(R"({"method":"NoSuchMethod","step":0})"));
    ASSERT_TRUE(waitStatus([](const json::value& v) {
        return counter(v, "framesWritten") == 1 && counter(v, "refusedNotAdmitted") == 1;
    })) << get("/status").body;

    // Connections are counted from 0, so 2 is the third one. The zero byte ends the frame and has
    // to be appended as a character, since a literal would lose it.
    terminal_->send(2, std::string("{\"method\":\"Purchase\",\"error\":false}") + '\0');
    ASSERT_FALSE(ecr.receive().ec);
    ASSERT_TRUE(
        waitStatus([](const json::value& v) { return counter(v, "messagesForwarded") == 1; }));

    // The terminal drops the link; the bridge reconnects on a fourth connection.
    terminal_->close(2);
    // The count includes the closed connection: three from the start and one from the
    // reconnection.
    ASSERT_TRUE(terminal_->waitConnections(4, 20s));
    // The three conditions are tested on one snapshot, because the loss is counted before the link
    // is up again and separate waits could mix two moments.
    ASSERT_TRUE(waitStatus([](const json::value& v) {
        return counter(v, "linkLosses") == 1 && counter(v, "reconnects") == 1 && state(v) == "up";
    })) << get("/status").body;
    s = status();
    // The error of the lost link stays visible after the reconnection, though the state is up
    // again.
    EXPECT_FALSE(s.at("lastError").is_null());
    EXPECT_EQ(s.at("counters").at("writeFailures"), 0);
    EXPECT_EQ(s.at("session").at("served"), 1);

    const std::string metrics = get("/metrics").body;
    // The leading line feed ties the name to the start of a line, so a HELP or TYPE line that
    // mentions the same name does not match.
    EXPECT_NE(metrics.find("\nmorva_link_up 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nmorva_frames_written_total 1\n"), std::string::npos);
    EXPECT_NE(metrics.find("\nmorva_link_losses_total 1\n"), std::string::npos);
    EXPECT_NE(metrics.find("\nmorva_echo_round_trip_seconds_count 1\n"), std::string::npos);
}

TEST_F(StatusBridge, MetricsPassPromtool) {
    startBridge();
    ASSERT_TRUE(terminal_->waitConnections(3, 20s));
    const auto metrics = get("/metrics");
    ASSERT_EQ(metrics.status, 200);
    const auto file = dir_.path() / "metrics.txt";
    std::ofstream(file) << metrics.body;
    // promtool reads the metrics from its standard input, and its exit status is not 0 when it
    // finds a problem.
    const std::string command = "promtool check metrics < '" + file.string() + "' 2>&1";
    ASSERT_EQ(std::system("command -v promtool >/dev/null"), 0)
        << "promtool is missing: make test installs Debian's prometheus package";
    EXPECT_EQ(std::system(command.c_str()), 0) << metrics.body;
}

TEST_F(StatusBridge, AnAddressThatCannotBeBoundEndsTheBridgeWithStatus1) {
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor keeps it until the test ends, so the
    // bridge cannot bind the same address.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    testsupport::ProcessOptions options;
    options.program = MORVA_ETH_BINARY;
    options.args = {"-ip",     "127.0.0.1",
                    "-port",   terminal_->portText(),
                    "-status", "127.0.0.1:" + std::to_string(taken.local_endpoint().port())};
    options.workingDir = dir_.path();
    // Started here and not through startBridge(), which would pick a free port for the listener.
    testsupport::Process bridge(options);
    const auto exit = bridge.waitExit(20s);
    // The exit status is there only if the bridge ended in time, so this check must come before it
    // is dereferenced.
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 1);
    EXPECT_NE(bridge.err().find("status listener 127.0.0.1:"), std::string::npos) << bridge.err();
    // Nothing was tried on the terminal.
    EXPECT_EQ(terminal_->connections(), 0u);
}

}  // namespace
}  // namespace statuse2e
