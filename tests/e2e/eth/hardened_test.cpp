// morva-json-eth against peers that are not well-behaved ECRs, with the limits it ships with:
// an oversized header, a frozen ECR, a flood of slow requests at the descriptor limit, pages
// of other sites, and the -bind, -allow-host and -version options.

#include "front/errors.hpp"
#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/tcp_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

namespace ethe2e {
namespace {

using testsupport::TcpClient;
using testsupport::WsClient;
using testsupport::WsOptions;

// The oversized header goes in first; a plain HTTP request and a full ECR session on fresh
// connections then show that the same bridge process still serves.
TEST_F(HardenedBridge, A70000ByteHeaderIsAnsweredAndTheBridgeGoesOn) {
    serve({});
    TcpClient attacker;
    ASSERT_FALSE(attacker.connect(port()));
    (void)attacker.write("GET / HTTP/1.1\r\nHost: x\r\nReferer: " + std::string(70'000, 'r') +
                         "\r\n\r\n");
    (void)attacker.readToEnd(10s);
    EXPECT_TRUE(attacker.closed());
    // Closing a socket with unread input can reset the connection and discard the answer on its
    // way, so an empty buffer is accepted. If bytes did arrive, they must start with the 431
    // status.
    if (!attacker.buffer().empty()) {
        EXPECT_EQ(attacker.buffer().substr(0, 12), "HTTP/1.1 431");
    }
    EXPECT_EQ(testsupport::httpGet(port(), "/").status, 200);
    WsClient ecr;
    connectEcr(ecr);
    expectServed(ecr, "after the attack");
    EXPECT_FALSE(bridge_->waitExit(100ms)) << "the bridge ended";
}

TEST_F(HardenedBridge, AFrozenEcrIsReleasedWithinAMinuteAndTheNextOneIsServed) {
    serve({});
    WsClient frozen;
    connectEcr(frozen);
    const auto since = std::chrono::steady_clock::now();
    auto mark = bridge_->mark(Stream::err);
    // It answers nothing from here on, not even the ping.
    ASSERT_TRUE(bridge_->waitForLine(
        Stream::err, "read: " + make_error_code(morva::front::errc::ecrSilent).message(), 75s,
        mark))
        << bridge_->err();
    // The wait above runs to 75 s, past this 62 s bound, so a release that is merely late fails
    // here with its measured time.
    EXPECT_LE(std::chrono::steady_clock::now() - since, 62s);
    // The frozen client is still in scope and was never closed by the test, so this session
    // depends on the bridge having let go of the old one.
    WsClient next;
    connectEcr(next);
    expectServed(next, "for the next till");
}

TEST_F(HardenedBridge, SlowRequestsAtTheDescriptorLimitDoNotKeepTheEcrOut) {
    serve({}, 256);
    auto mark = bridge_->mark(Stream::err);
    // 300 connections that each sent one byte of a request and then trickle.
    boost::asio::io_context io;
    // Keeps all 300 sockets open until the test ends, so the ECR below has to get in while they
    // still compete with it.
    std::vector<boost::asio::ip::tcp::socket> slow;
    const boost::asio::ip::tcp::endpoint bridgeEnd(boost::asio::ip::make_address("127.0.0.1"),
                                                   port());
    for (int i = 0; i < 300; ++i) {
        slow.emplace_back(io);
        boost::system::error_code ec;
        slow.back().connect(bridgeEnd, ec);
        // The kernel can complete a connect from the listen backlog before the bridge accepts it,
        // so success here does not mean the bridge holds a descriptor for it.
        ASSERT_FALSE(ec) << i << ": " << ec.message();
        boost::asio::write(slow.back(), boost::asio::buffer("G", 1), ec);
    }
    WsClient ecr;
    ASSERT_FALSE(ecr.connect(port(), {}, 5s)) << bridge_->err();
    expectServed(ecr, "served at the limit");
    // The shortage was logged, once.
    auto log = bridge_->err().substr(mark);
    // The mark predates the flood, so the count covers all of it: one line per failed accept would
    // show up as more than 1.
    EXPECT_EQ(countOf(log, "accept: "), 1u) << log;
    EXPECT_FALSE(bridge_->waitExit(100ms)) << "the bridge ended";
}

struct BrowserCase {
    std::string host;  // Host header and the Origin's host, before ":<port>"
    bool accepted;
};

// The options and hosts differ on purpose: "POS.Shop.Example" must admit "pos.shop.example", and
// "till.example." with its final dot must admit "TILL.example". "shop.example" is refused although
// it is the parent of an allowed name.
TEST_F(HardenedBridge, BrowsersAreServedByAddressLocalhostMachineAndAllowedNamesOnly) {
    serve({"-allow-host", "POS.Shop.Example", "-allow-host", "till.example."});
    const BrowserCase cases[] = {
        {"127.0.0.1", true},        {"localhost", true},
        {"LocalHost", true},        {boost::asio::ip::host_name(), true},
        {"pos.shop.example", true}, {"TILL.example", true},
        {"evil.example", false},    {"shop.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string hostPort = c.host + ":" + wsp_;
        WsOptions options;
        options.host = hostPort;
        // Origin and Host agree in every case, so a refusal can only come from the host name and
        // not from a cross-origin mismatch.
        options.origin = "http://" + hostPort;
        auto mark = bridge_->mark(Stream::err);
        WsClient browser;
        auto ec = browser.connect(port(), options);
        if (c.accepted) {
            EXPECT_FALSE(ec) << browser.response();
            browser.close();
            // Waits for this session's end in the log before the next case connects; the mark
            // taken per case keeps an earlier "read: " from matching.
            EXPECT_TRUE(bridge_->waitForLine(Stream::err, "read: ", 10s, mark));
        } else {
            EXPECT_EQ(browser.status(), 403);
            EXPECT_TRUE(bridge_->waitFor(
                Stream::err,
                " upgrade:" + make_error_code(morva::front::errc::hostNotAllowed).message() +
                    ": Host \"" + hostPort + "\"\n",
                10s, mark))
                << bridge_->err().substr(mark);
        }
    }
}

TEST_F(HardenedBridge, ACrossOriginUpgradeIsRefusedAtOnceWhileASessionIsHeld) {
    serve({});
    WsClient ecr;
    connectEcr(ecr);
    WsOptions options;
    options.origin = "http://evil.example:" + wsp_;
    WsClient browser;
    // The 403 below shows that an HTTP answer came back, so this error code stands for a refused
    // upgrade, not a refused TCP connection.
    EXPECT_EQ(browser.connect(port(), options, 5s), boost::asio::error::connection_refused);
    EXPECT_EQ(browser.status(), 403);
    expectServed(ecr, "still the till's");
}

TEST_F(HardenedBridge, BindListensOnlyOnTheGivenAddress) {
    serve({"-bind", "127.0.0.1"});
    EXPECT_TRUE(
        bridge_->waitForLine(Stream::err, "Socket waiting connection on 127.0.0.1 : " + wsp_, 1s))
        << bridge_->err();
    TcpClient other;
    EXPECT_EQ(other.connect(port(), "127.0.0.2"), boost::asio::error::connection_refused);
    WsClient ecr;
    connectEcr(ecr);
    expectServed(ecr, "on loopback");
}

TEST(EthVersion, PrintsTheBannerAndTheVersionLineAndEndsWithStatus0) {
    for (const char* option : {"-version", "--version"}) {
        SCOPED_TRACE(option);
        auto bridge = startBridge({option, "-ip", "127.0.0.1"});
        auto status = bridge->waitExit(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
        const std::string banner =
            "\nDravenko generic ECR ethernet application\nfor JSON-based protocol build " +
            std::string(MORVA_BUILD_ID_TEXT) + "\n\n";
        // Compares the whole output, so an extra line after the version would fail as well.
        EXPECT_EQ(bridge->out(), banner + "version " MORVA_VERSION_TEXT " build " +
                                     std::string(MORVA_BUILD_ID_TEXT) + "\n");
        EXPECT_EQ(bridge->err(), "");
    }
}

}  // namespace
}  // namespace ethe2e
