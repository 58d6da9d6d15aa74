// The front against requests and peers that are not well-behaved ECRs: oversized and slow
// requests, silent sessions, browsers on another site, malformed handshakes and close codes.

#include "front/errors.hpp"
#include "front/page/page.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/unit/front/front_fixture.hpp"

#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/error.hpp>

namespace fronttest {
namespace {

using testsupport::TcpClient;
using testsupport::WsClient;
using testsupport::WsOptions;
namespace websocket = boost::beast::websocket;

std::string frontText(morva::front::errc e) {
    return make_error_code(e).message();
}

// Short limits, so that time-outs pass within a test.
class HardenedFront : public FrontTest {
  protected:
    HardenedFront() {
        context.limits.headerTime = 400ms;
        context.limits.pingAfter = 200ms;
        context.limits.silentEnd = 300ms;
        context.limits.writeTime = 300ms;
        context.hosts.allow("Pos.Example");
    }

    morva::status::BridgeStatus statusNow() {
        auto get =
            [](morva::status::BridgeStatus& s) -> asio::awaitable<morva::status::BridgeStatus> {
            co_return s;
        };
        return onIo(get(statusRecord));
    }
    // Whether the state the io thread keeps comes to hold within 10 s.
    static bool eventually(const std::function<bool()>& holds) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!holds()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The page still comes: the server is alive and serving.
    void expectServing() {
        auto page = testsupport::httpGet(port, "/");
        EXPECT_FALSE(page.ec) << page.ec.message();
        EXPECT_EQ(page.status, 200);
    }
    std::string raw(std::string_view target, std::string headers) {
        return std::string("GET ") + std::string(target) +
               " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers + "\r\n";
    }
};

struct OversizedCase {
    const char* name;
    std::string target;
    std::string header;  // one header line with its CR LF
};

TEST_F(HardenedFront, OversizedHeadersGet431AndTheServerGoesOn) {
    const std::string big(70'000, 'a');
    const OversizedCase cases[] = {
        {"Host", "/", "Host: " + big + "\r\n"},
        {"Referer", "/", "Referer: http://x/" + big + "\r\n"},
        {"X- header", "/", "X-Pad: " + big + "\r\n"},
        {"just past one field's room", "/", "X-Pad: " + std::string(65'534, 'b') + "\r\n"},
        {"on /echo", "/echo", "X-Pad: " + big + "\r\n"},
        {"many small ones", "/",
         [] {
             std::string lines;
             for (int i = 0; i < 2000; ++i) {
                 lines += "X-" + std::to_string(i) + ": 0123456789abcdef\r\n";
             }
             return lines;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpClient client;
        ASSERT_FALSE(client.connect(port));
        (void)client.write("GET " + c.target + " HTTP/1.1\r\n" + c.header + "\r\n");
        (void)client.readToEnd(10s);
        EXPECT_TRUE(client.closed());
        // The answer, unless the connection's reset overtook it.
        if (!client.buffer().empty()) {
            EXPECT_EQ(client.buffer().substr(0, 46),
                      "HTTP/1.1 431 Request Header Fields Too Large\r\n");
        }
        expectServing();
    }
    // Just under the limit is an ordinary request.
    TcpClient fits;
    ASSERT_FALSE(fits.connect(port));
    ASSERT_FALSE(fits.write(raw("/", "X-Pad: " + std::string(30'000, 'c') + "\r\n")));
    std::size_t end = 0;
    ASSERT_FALSE(fits.readUntil("\r\n\r\n", end, 10s));
    EXPECT_EQ(fits.buffer().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(HardenedFront, AnAnsweredOversizedRequestReadsTheStatusLine) {
    // Small enough to sit in the socket buffers whole, so the answer is always read.
    TcpClient client;
    ASSERT_FALSE(client.connect(port));
    ASSERT_FALSE(client.write(raw("/", "X-Pad: " + std::string(40'000, 'd') + "\r\n")));
    std::size_t end = 0;
    ASSERT_FALSE(client.readUntil("\r\n\r\n", end, 10s)) << client.buffer();
    EXPECT_EQ(client.buffer().substr(0, 46), "HTTP/1.1 431 Request Header Fields Too Large\r\n");
}

TEST_F(HardenedFront, AnIncompleteRequestIsClosedAfterTheHeaderTimeLimit) {
    for (std::string partial : {"", "GET / HTTP/1.1\r\nHo", "GET /echo HTTP/1.1\r\nHost: h\r\n"}) {
        SCOPED_TRACE(partial);
        TcpClient slow;
        ASSERT_FALSE(slow.connect(port));
        if (!partial.empty()) {
            ASSERT_FALSE(slow.write(partial));
        }
        EXPECT_FALSE(slow.readToEnd(10s));
        EXPECT_TRUE(slow.closed());
        EXPECT_EQ(slow.buffer(), "") << "nothing is answered";
    }
    // A body that does not come is cut off the same way.
    TcpClient body;
    ASSERT_FALSE(body.connect(port));
    ASSERT_FALSE(body.write("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12345"));
    EXPECT_FALSE(body.readToEnd(10s));
    EXPECT_TRUE(body.closed());
}

TEST_F(HardenedFront, ACompleteUpgradeWaitsForTheSessionLockWithoutTimeLimit) {
    WsClient first;
    open(first);
    WsClient second;
    EXPECT_EQ(second.connect(port, {}, 50ms), asio::error::timed_out);
    // Well past the header time limit: still waiting, not closed. The first session answers
    // its pings meanwhile (receive does), so it lasts.
    auto until = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(first.receive(50ms).ec, asio::error::timed_out);
        ASSERT_EQ(second.awaitHandshake(50ms), asio::error::timed_out);
    }
    EXPECT_FALSE(second.tcp().closed());
    first.close();
    EXPECT_FALSE(second.awaitHandshake(10s));
}

// Pages asked for again and again by a client that reads none of them: the write gives up
// once the client has taken nothing for the write limit, and the connection ends.
TEST_F(HardenedFront, AnAnswerNobodyReadsIsGivenUpAfterTheWriteLimit) {
    asio::io_context clientIo;
    asio::ip::tcp::socket reader(clientIo);
    reader.open(asio::ip::tcp::v4());
    reader.set_option(asio::socket_base::receive_buffer_size(4096));
    reader.connect({asio::ip::make_address("127.0.0.1"), port});
    std::string requests;
    for (int i = 0; i < 50; ++i) {
        requests += raw("/", "");
    }
    asio::write(reader, asio::buffer(requests));
    auto mark = log.mark();
    EXPECT_EQ(logLine("ERROR:", mark),
              "ERROR:  " + make_error_code(asio::error::operation_aborted).message());
    // The connection has ended: fewer pages came than were asked for.
    boost::system::error_code ec;
    std::string all;
    char chunk[65536];
    while (!ec) {
        all.append(chunk, reader.read_some(asio::buffer(chunk), ec));
    }
    // A reset when the requests it never got to are still unread.
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    EXPECT_LT(all.size(),
              50 * morva::front::page::renderHome("127.0.0.1:" + std::to_string(port)).size());
    expectServing();
}

// Eight complete upgrades may wait for the session; the ninth is answered 503 at once.
TEST_F(HardenedFront, TheNinthWaitingUpgradeGets503) {
    WsClient first;
    open(first);
    std::vector<std::unique_ptr<WsClient>> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(std::make_unique<WsClient>());
        EXPECT_EQ(waiting.back()->connect(port, {}, 50ms), asio::error::timed_out) << i;
    }
    auto mark = log.mark();
    WsClient ninth;
    EXPECT_EQ(ninth.connect(port, {}, 5s), asio::error::connection_refused);
    EXPECT_EQ(ninth.status(), 503);
    EXPECT_EQ(logLine("upgrade:", mark),
              "upgrade:" + frontText(morva::front::errc::tooManyWaiting));
    EXPECT_EQ(statusNow().counters.upgradesRefused.queueFull, 1u);
}

TEST_F(HardenedFront, ALiveEcrThatOnlyListensKeepsItsSession) {
    WsClient client;
    open(client);
    auto mark = log.mark();
    // Many silent spells of pingAfter + silentEnd; receive answers each ping.
    auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        auto m = client.receive(100ms);
        ASSERT_EQ(m.ec, asio::error::timed_out) << m.ec.message();
    }
    queueMessage("still here");
    EXPECT_EQ(client.receive(10s).data, "still here");
    EXPECT_TRUE(log.lines(mark).empty()) << log.text();
}

TEST_F(HardenedFront, AFrozenEcrGetsAPingAndLosesTheSessionThenTheNextEcrIsServed) {
    WsClient frozen;
    open(frozen);
    auto mark = log.mark();
    // It reads nothing from here on; the ping reaches its socket.
    EXPECT_EQ(logLine("read:", mark), "read: " + frontText(morva::front::errc::ecrSilent));
    std::size_t end = 0;
    EXPECT_FALSE(frozen.tcp().readUntil("\x89\x00", end, 10s)) << "no ping was sent";

    // What the terminal sends now is dropped with the forwarder's line.
    auto dropped = log.mark();
    queueMessage("for nobody");
    logLine("Error in BuffHandler:", dropped);

    WsClient next;
    open(next);
    queueMessage("for the next");
    EXPECT_EQ(next.receive(10s).data, "for the next");
}

struct BrowserCase {
    const char* name;
    std::string host;    // the Host header; "{port}" stands for the port
    std::string origin;  // the Origin header
    std::optional<morva::front::errc> refusal;
};

TEST_F(HardenedFront, ABrowserMayUseAnAddressLocalhostThisMachineOrAnAllowedName) {
    const std::string machine = asio::ip::host_name();
    const BrowserCase cases[] = {
        {"address", "127.0.0.1:{port}", "http://127.0.0.1:{port}", std::nullopt},
        {"IPv6 address", "[::1]:{port}", "http://[::1]:{port}", std::nullopt},
        {"localhost", "localhost:{port}", "http://localhost:{port}", std::nullopt},
        {"LOCALHOST", "LOCALHOST:{port}", "http://LocalHost:{port}", std::nullopt},
        {"under .localhost", "till.localhost:{port}", "http://till.localhost:{port}", std::nullopt},
        {"this machine", machine + ":{port}", "http://" + machine + ":{port}", std::nullopt},
        {"allowed name", "pos.example:{port}", "http://POS.example:{port}", std::nullopt},
        {"allowed name with a dot", "pos.example.:{port}", "http://pos.example.:{port}",
         std::nullopt},
        {"rebound name", "evil.example:{port}", "http://evil.example:{port}",
         morva::front::errc::hostNotAllowed},
        {"same origin, name not allowed", "POS.shop.example:{port}",
         "http://pos.shop.EXAMPLE:{port}", morva::front::errc::hostNotAllowed},
        {"short address form", "127.1:{port}", "http://127.1:{port}",
         morva::front::errc::hostNotAllowed},
        {"other host still first", "127.0.0.1:{port}", "http://evil.example:{port}",
         morva::front::errc::originNotAllowed},
    };
    auto fill = [&](std::string s) {
        for (auto at = s.find("{port}"); at != std::string::npos; at = s.find("{port}")) {
            s.replace(at, 6, std::to_string(port));
        }
        return s;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsOptions options;
        options.host = fill(c.host);
        options.origin = fill(c.origin);
        auto mark = log.mark();
        WsClient client;
        auto ec = client.connect(port, options);
        if (!c.refusal) {
            EXPECT_FALSE(ec) << client.response();
            client.close();
            logLine("read:", mark);
        } else {
            EXPECT_EQ(client.status(), 403) << client.response();
            EXPECT_NE(client.response().find("\r\n\r\nForbidden\n"), std::string::npos);
            // Named: the Host a rebound name came by, or the Origin that is not the page's.
            const std::string named = *c.refusal == morva::front::errc::hostNotAllowed
                                          ? ": Host \"" + fill(c.host) + "\""
                                          : ": Origin \"" + fill(c.origin) + "\"";
            EXPECT_EQ(logLine("upgrade:", mark), "upgrade:" + frontText(*c.refusal) + named);
        }
    }
    // An ECR program sends no Origin: any Host is served, and so is the page.
    WsOptions program;
    program.host = "evil.example:" + std::to_string(port);
    WsClient ecr;
    open(ecr, program);
    testsupport::HttpRequest page;
    page.host = "evil.example:" + std::to_string(port);
    EXPECT_EQ(testsupport::httpRequest(port, page).status, 200);
}

struct RefusalCase {
    const char* name;
    std::string request;
    std::string statusLine;
    std::string logged;
};

TEST_F(HardenedFront, RefusedUpgradesAreAnsweredAtOnceWhileASessionIsHeld) {
    WsClient first;
    open(first);
    const std::string upgrade =
        "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    const RefusalCase cases[] = {
        {"cross-origin", raw("/echo", upgrade + key + "Origin: http://evil.example\r\n"),
         "HTTP/1.1 403 Forbidden",
         "upgrade:" + frontText(morva::front::errc::originNotAllowed) +
             ": Origin \"http://evil.example\""},
        {"two Origin headers",
         raw("/echo", upgrade + key + "Origin: " + self + "\r\nOrigin: http://evil.example\r\n"),
         "HTTP/1.1 403 Forbidden", "upgrade:" + frontText(morva::front::errc::twoOrigins)},
        {"key of 15 bytes", raw("/echo", upgrade + "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA\r\n"),
         "HTTP/1.1 400 Bad Request", "upgrade:" + frontText(morva::front::errc::badWebSocketKey)},
        {"key not base64", raw("/echo", upgrade + "Sec-WebSocket-Key: ****************\r\n"),
         "HTTP/1.1 400 Bad Request", "upgrade:" + frontText(morva::front::errc::badWebSocketKey)},
        {"no key", raw("/echo", upgrade), "HTTP/1.1 400 Bad Request",
         "upgrade:" + make_error_code(websocket::error::no_sec_key).message()},
        {"version 12",
         raw("/echo",
             "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 12\r\n" + key),
         "HTTP/1.1 426 Upgrade Required",
         "upgrade:" + make_error_code(websocket::error::bad_sec_version).message()},
        {"a page load", raw("/echo", ""), "HTTP/1.1 400 Bad Request",
         "upgrade:" + make_error_code(websocket::error::no_connection).message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mark = log.mark();
        TcpClient client;
        ASSERT_FALSE(client.connect(port));
        ASSERT_FALSE(client.write(c.request));
        std::size_t end = 0;
        ASSERT_FALSE(client.readUntil("\r\n", end, 5s)) << "not answered while the session lasts";
        EXPECT_EQ(client.buffer().substr(0, end - 2), c.statusLine);
        EXPECT_EQ(logLine("upgrade:", mark), c.logged);
    }
    // The session went on meanwhile.
    queueMessage("still yours");
    EXPECT_EQ(first.receive(10s).data, "still yours");
}

struct CloseCase {
    std::uint16_t sent;
    std::uint16_t answered;
    std::string logged;
};

TEST_F(HardenedFront, ACloseCodeTheStandardDoesNotAllowIsAnsweredWith1002) {
    const std::string closed = "read: " + make_error_code(websocket::error::closed).message();
    const std::string refused =
        "read: " + make_error_code(websocket::error::bad_close_code).message();
    const CloseCase cases[] = {
        {1000, 1000, closed},   {3000, 3000, closed}, {4999, 4999, closed},  {5000, 1002, refused},
        {65535, 1002, refused}, {999, 1002, refused}, {1005, 1002, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        WsClient client;
        open(client);
        auto mark = log.mark();
        EXPECT_EQ(client.close(c.sent), c.answered);
        EXPECT_EQ(logLine("read:", mark), c.logged);
    }
}

// The reason of a close frame must be UTF-8: one that is not gets 1007, as the standard asks.
TEST_F(HardenedFront, ACloseReasonThatIsNotUtf8IsAnsweredWith1007) {
    WsClient client;
    open(client);
    auto mark = log.mark();
    ASSERT_FALSE(client.sendFrame(0x8, std::string("\x03\xe8\xff\xfe", 4), true));
    std::size_t end = 0;
    ASSERT_FALSE(client.tcp().readUntil(std::string("\x88\x02", 2), end, 10s));
    EXPECT_EQ(client.tcp().buffer().substr(end, 2), std::string("\x03\xef", 2));
    EXPECT_EQ(logLine("read:", mark),
              "read: " + make_error_code(websocket::error::bad_close_payload).message());
}

TEST_F(HardenedFront, TheStatusRecordFollowsSessionsAndForwardedMessages) {
    EXPECT_FALSE(statusNow().sessionOpen);
    queueMessage("before any session");  // dropped: not counted
    {
        WsClient client;
        open(client);
        auto s = statusNow();
        EXPECT_TRUE(s.sessionOpen);
        EXPECT_EQ(s.counters.sessionsServed, 1u);
        EXPECT_LE(s.sessionSince, morva::status::Clock::now());
        queueMessage("one");
        queueMessage("two");
        EXPECT_EQ(client.receive(10s).data, "one");
        EXPECT_EQ(client.receive(10s).data, "two");
        // Counted once the send has finished, which may be just after the client has it.
        EXPECT_TRUE(eventually([&] { return statusNow().counters.messagesForwarded == 2; }))
            << statusNow().counters.messagesForwarded;
        auto mark = log.mark();
        client.close();
        logLine("read:", mark);
    }
    EXPECT_TRUE(eventually([&] { return !statusNow().sessionOpen; }));
    WsClient again;
    open(again);
    EXPECT_EQ(statusNow().counters.sessionsServed, 2u);
}

}  // namespace
}  // namespace fronttest
