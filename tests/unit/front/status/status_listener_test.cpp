// The status listener over real sockets: its three paths, the Host check, and the limits
// that keep a hostile client from hurting the bridge.

#include "front/status/status_listener.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/tcp_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using testsupport::httpGet;
using testsupport::httpRequest;
using testsupport::HttpRequest;
using testsupport::TcpClient;

// Runs the listener on its own thread while the test acts as a client on the main one. A test
// calls start() first, then sends requests to port_, and reaches the status record through onIo()
// while the thread is running.
class StatusListenerTest : public ::testing::Test {
  protected:
    void start(morva::front::ListenerConfig config = {}) {
        // Port 0 lets the system choose a free port, so tests do not collide. The number must be
        // read before the acceptor is moved into the coroutine below.
        ASSERT_FALSE(morva::front::openStatusListener(acceptor_, "127.0.0.1:0"));
        port_ = acceptor_.local_endpoint().port();
        status_.program = "morva-json-eth";
        // Replaces any context the caller set, so the report has a known version for the tests to
        // compare.
        config.context = [] {
            morva::status::ReportContext c;
            c.version = "1.1.0";
            c.build = "27012021";
            return c;
        };
        asio::co_spawn(io_,
                       morva::front::serveStatus(std::move(acceptor_), status_, std::move(config)),
                       asio::detached);
        // The thread starts after the coroutine is queued; with no work waiting, run() would
        // return at once.
        thread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        // Stopping makes run() return even with connections still open, and the join must come
        // before the members are destroyed, because destroying a joinable std::thread ends the
        // program. If start() never got as far as the thread, there is nothing to join.
        io_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The record belongs to the io thread.
    template <class F>
    void onIo(F change) {
        // Waiting for the promise makes the change complete before the next request, and keeps the
        // captured references alive while the handler uses them. It needs the thread from start():
        // without it nobody runs the handler and the wait never ends.
        std::promise<void> done;
        asio::post(io_, [&] {
            change(status_);
            done.set_value();
        });
        done.get_future().wait();
    }

    // Declared before the acceptor, which is built on it, and therefore destroyed after it.
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    morva::status::BridgeStatus status_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

TEST_F(StatusListenerTest, AnswersItsThreePathsAndNothingElse) {
    start();
    struct Case {
        const char* method;
        const char* target;
        int code;
        const char* contentType;
    };
    // Targets match as whole strings: a trailing slash or a query already gives 404, and so does a
    // known path with another method. The 503 for /healthz is the answer of a fresh record whose
    // link is not up yet.
    const Case cases[] = {
        {"GET", "/status", 200, "application/json"},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8"},
        {"GET", "/healthz", 503, "text/plain"},
        {"GET", "/", 404, "text/plain"},
        {"GET", "/echo", 404, "text/plain"},
        {"GET", "/status/", 404, "text/plain"},
        {"GET", "/metrics?x=1", 404, "text/plain"},
        {"POST", "/status", 404, "text/plain"},
        {"DELETE", "/healthz", 404, "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        HttpRequest request;
        request.method = c.method;
        request.target = c.target;
        const auto response = httpRequest(port_, request);
        ASSERT_FALSE(response.ec) << response.ec.message();
        EXPECT_EQ(response.status, c.code);
        EXPECT_EQ(response.header("Content-Type"), c.contentType);
    }
}

TEST_F(StatusListenerTest, HealthFollowsTheLinkAndStatusShowsTheCounters) {
    start();
    // The state a new record starts in, before anything has entered another one.
    EXPECT_EQ(httpGet(port_, "/healthz").body, "detecting\n");
    onIo([](morva::status::BridgeStatus& s) {
        s.link.enter(morva::status::LinkState::up);
        s.counters.framesWritten = 12;
    });
    const auto healthy = httpGet(port_, "/healthz");
    EXPECT_EQ(healthy.status, 200);
    EXPECT_EQ(healthy.body, "up\n");
    const auto report = boost::json::parse(httpGet(port_, "/status").body);
    EXPECT_EQ(report.at("counters").at("framesWritten"), 12);
    EXPECT_EQ(report.at("version"), "1.1.0");
    // Health must also fall back once the link is lost, not just rise the first time.
    onIo([](morva::status::BridgeStatus& s) {
        s.link.enter(morva::status::LinkState::reconnecting);
    });
    EXPECT_EQ(httpGet(port_, "/healthz").status, 503);
}

TEST_F(StatusListenerTest, HostsThePolicyRefusesGet403) {
    morva::front::ListenerConfig config;
    config.hostAllowed = [](std::string_view host) {
        return host == "127.0.0.1" || host.starts_with("127.0.0.1:");
    };
    start(config);
    struct Case {
        std::optional<std::string> host;
        int code;
    };
    const Case cases[] = {
        {std::string("127.0.0.1:1"), 200},
        {std::string("127.0.0.1"), 200},
        {std::string("evil.example:3001"), 403},
        {std::string("[::1]:3001"), 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.value_or("(none)"));
        HttpRequest request;
        request.target = "/status";
        request.host = c.host;
        EXPECT_EQ(httpRequest(port_, request).status, c.code);
    }
}

TEST_F(StatusListenerTest, OversizedHeaderGets431AndTheListenerGoesOn) {
    start();
    HttpRequest request;
    request.target = "/status";
    // One header value of 70000 bytes takes the request over the header limit in the default
    // configuration.
    request.headers.emplace_back("X-Filler", std::string(70000, 'a'));
    const auto refused = httpRequest(port_, request);
    EXPECT_EQ(refused.status, 431);
    // A normal answer on a new connection, here the 503 of a link that is not up, shows that the
    // listener is still serving.
    EXPECT_EQ(httpGet(port_, "/healthz").status, 503);
}

TEST_F(StatusListenerTest, AHeaderThatDoesNotArriveInTimeClosesTheConnection) {
    morva::front::ListenerConfig config;
    config.limits.headerTime = 200ms;
    start(config);
    TcpClient slow;
    ASSERT_FALSE(slow.connect(port_));
    // The blank line that ends a header is left out, so the listener keeps waiting until its 200
    // ms run out.
    ASSERT_FALSE(slow.write("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    // Five seconds is only an upper bound for slow machines; the read ends as soon as the listener
    // closes.
    slow.readToEnd(5000ms);
    EXPECT_TRUE(slow.closed());
    // The connection is closed without any reply, not even an error status.
    EXPECT_EQ(slow.buffer(), "");
    EXPECT_EQ(httpGet(port_, "/healthz").status, 503);
}

TEST_F(StatusListenerTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    morva::front::ListenerConfig config;
    config.limits.connections = 2;
    start(config);
    TcpClient first;
    TcpClient second;
    ASSERT_FALSE(first.connect(port_));
    ASSERT_FALSE(second.connect(port_));
    // Both are held open by the listener: a request on each is answered.
    ASSERT_FALSE(first.write("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Waiting for this answer shows that the listener is already serving connections before the
    // third one arrives.
    std::size_t end = 0;
    ASSERT_FALSE(first.readUntil("detecting\n", end, 5000ms));
    TcpClient third;
    // The connect itself succeeds because the system completes it before the listener decides, so
    // the refusal shows up as a close with no bytes sent.
    ASSERT_FALSE(third.connect(port_));
    third.readToEnd(5000ms);
    EXPECT_TRUE(third.closed());
    EXPECT_EQ(third.buffer(), "");
    first.close();
    second.close();
}

TEST(StatusListenerAddress, BadAddressesAreRefusedBeforeBinding) {
    asio::io_context io;
    // Covers a missing, empty, too large (above 65535) and non-numeric port, then a host name and
    // a shortened address, neither of which counts as an IP address here.
    const char* bad[] = {"3001",        "127.0.0.1:",        "127.0.0.1:70000",
                         "127.0.0.1:x", "host.example:3001", "127.1:3001"};
    for (const char* text : bad) {
        tcp::acceptor acceptor(io);
        EXPECT_TRUE(morva::front::openStatusListener(acceptor, text)) << text;
        // The acceptor must stay closed after a refusal, so a caller is not left with a
        // half-opened one.
        EXPECT_FALSE(acceptor.is_open()) << text;
    }
    // Stays open to the end of the test, which keeps its port occupied for the second attempt.
    tcp::acceptor taken(io);
    ASSERT_FALSE(morva::front::openStatusListener(taken, "127.0.0.1:0"));
    tcp::acceptor again(io);
    const std::string inUse = "127.0.0.1:" + std::to_string(taken.local_endpoint().port());
    EXPECT_EQ(morva::front::openStatusListener(again, inUse), asio::error::address_in_use);
    tcp::acceptor any(io);
    // An asterisk is accepted in place of an address.
    EXPECT_FALSE(morva::front::openStatusListener(any, "*:0"));
}

}  // namespace
