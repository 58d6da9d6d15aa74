/*
 * Drives the HTTP and WebSocket front over real loopback connections, mostly through a fixture
 * that runs the server on its own thread. Tests act as clients on the test thread and judge the
 * server by the bytes it returns, the log lines it writes and the frames that reach the fake
 * terminal writer. A test takes a log mark before an action and searches from there, so older
 * lines cannot satisfy it. One session is served at a time, so many tests wait for a session to
 * open or for its "read:" line before going on. State owned by the server is read or changed by
 * tasks run on the io thread.
 */
#include "bridge/diag/errors.hpp"
#include "bridge/records/encode.hpp"
#include "bridge/records/read.hpp"
#include "front/errors.hpp"
#include "front/page/page.hpp"
#include "front/session_connection.hpp"
#include "tests/support/free_port.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/unit/front/front_fixture.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/error.hpp>
#include <optional>
#include <set>

namespace fronttest {
namespace {

using testsupport::HttpRequest;
using testsupport::WsClient;
using testsupport::WsOptions;
namespace websocket = boost::beast::websocket;

// Expected texts are taken from the library's own error messages, so the tests do not depend on
// their wording.
std::string beastText(websocket::error e) {
    return make_error_code(e).message();
}

class FrontServer : public FrontTest {
  protected:
    // Built on demand because the port is known only after SetUp has seen the server listening.
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

// Routing: "/echo" exactly (query aside) is the session endpoint; everything else the page.
TEST_F(FrontServer, EveryPathButEchoGetsThePage) {
    // The near misses matter most here: a trailing slash, an extra letter and a different letter
    // case each turn the session path into an ordinary page path.
    for (std::string target : {"/", "/echo/", "/echox", "/ECHO", "/index.html?x=1", "/a/b"}) {
        auto r = testsupport::httpGet(port, target);
        ASSERT_FALSE(r.ec) << target << ": " << r.ec.message();
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << target;
        EXPECT_EQ(r.body, morva::front::page::renderHome(host())) << target;
    }
    // A POST that carries no body is answered like a GET; the method alone does not cause a
    // refusal.
    HttpRequest post;
    post.method = "POST";
    post.target = "/echo/";
    auto r = testsupport::httpRequest(port, post);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, morva::front::page::renderHome(host()));
}

// No path takes a body: one announced is refused before it is read, and the connection ends.
TEST_F(FrontServer, ARequestBodyIsRefusedUnread) {
    // "/echo" is in the list to fix the order of the checks: the body is refused with 413 before
    // the missing upgrade could be answered with 400.
    for (std::string target : {"/", "/echo", "/echo/"}) {
        HttpRequest post;
        post.method = "POST";
        post.target = target;
        post.body = "x=1";
        auto r = testsupport::httpRequest(port, post);
        EXPECT_EQ(r.status, 413) << target;
        EXPECT_EQ(r.body, "Content Too Large\n") << target;
        EXPECT_EQ(r.header("Connection"), "close") << target;
    }
}

TEST_F(FrontServer, ThePageCarriesTheRequestsHostAndHeadGetsNoBody) {
    HttpRequest get;
    get.host = "bridge.example:3000";
    auto r = testsupport::httpRequest(port, get);
    EXPECT_EQ(r.body, morva::front::page::renderHome("bridge.example:3000"));

    HttpRequest head;
    head.method = "HEAD";
    auto h = testsupport::httpRequest(port, head);
    EXPECT_EQ(h.status, 200);
    // HEAD reports the length that the page would have for this client's host, although no body
    // follows.
    EXPECT_EQ(h.header("Content-Length"),
              std::to_string(morva::front::page::renderHome(host()).size()));
    EXPECT_EQ(h.body, "");
}

TEST_F(FrontServer, OneConnectionCarriesSeveralPageRequests) {
    testsupport::TcpClient tcp;
    ASSERT_FALSE(tcp.connect(port));
    std::string request = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
    // Both requests go out in one write, so the second may already be in the server's buffer while
    // it answers the first. It must not be lost there.
    ASSERT_FALSE(tcp.write(request + request));
    std::string body = morva::front::page::renderHome("h");
    // The searched text joins the Content-Length header directly to the blank line and the body,
    // so this check needs that header to come last in the response.
    std::string one = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The second search starts one byte after the first match, so one response cannot be counted
    // twice.
    auto twice = [&] {
        auto first = tcp.buffer().find(one);
        return first != std::string::npos && tcp.buffer().find(one, first + 1) != std::string::npos;
    };
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!twice() && std::chrono::steady_clock::now() < deadline) {
        if (tcp.readMore(1s) && tcp.closed()) {
            break;
        }
    }
    EXPECT_TRUE(twice()) << tcp.buffer().substr(0, 300);
}

TEST_F(FrontServer, EchoWithAQueryIsTheEndpointAndAPlainGetFailsTheUpgrade) {
    auto mark = log.mark();
    WsClient client;
    WsOptions options;
    options.path = "/echo?terminal=1";
    open(client, options);
    client.close();
    // Waiting for the line that ends the session keeps it out of the part of the log examined
    // next.
    logLine("read:", mark);

    mark = log.mark();
    // Without upgrade headers the same path gives 400, and the same reason appears in both the
    // response body and the log.
    auto r = testsupport::httpGet(port, "/echo");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, beastText(websocket::error::no_connection_upgrade));
    EXPECT_EQ(logLine("upgrade:", mark),
              "upgrade:" + beastText(websocket::error::no_connection_upgrade));
}

// An empty optional leaves the client's default for that header. "{port}" is replaced as well as
// "{host}", since the port differs from run to run.
struct OriginCase {
    const char* name;
    std::optional<std::string> origin;  // "{host}" stands for 127.0.0.1:<port>
    std::optional<std::string> hostHeader;
    bool accepted;
};

TEST_F(FrontServer, SameOriginRuleDecidesTheUpgrade) {
    const OriginCase cases[] = {
        {"no origin", std::nullopt, std::nullopt, true},
        {"same", "http://{host}", std::nullopt, true},
        {"same with path", "http://{host}/page", std::nullopt, true},
        {"other host", "http://evil.example:{port}", std::nullopt, false},
        {"other port", "http://127.0.0.1:1", std::nullopt, false},
        {"no port", "http://127.0.0.1", std::nullopt, false},
        {"case", "http://LocalHost:{port}", "localhost:{port}", true},
        {"unparsable port", "http://127.0.0.1:{port}x", std::nullopt, false},
        {"unparsable escape", "http://{host}/%zz", std::nullopt, false},
        {"null", "null", std::nullopt, false},
    };
    auto fill = [&](std::string s) {
        for (auto [key, value] : {std::pair<std::string, std::string>{"{host}", host()},
                                  {"{port}", std::to_string(port)}}) {
            for (auto at = s.find(key); at != std::string::npos; at = s.find(key)) {
                s.replace(at, key.size(), value);
            }
        }
        return s;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsOptions options;
        if (c.origin) {
            options.origin = fill(*c.origin);
        }
        if (c.hostHeader) {
            options.host = fill(*c.hostHeader);
        }
        auto mark = log.mark();
        WsClient client;
        auto ec = client.connect(port, options);
        if (c.accepted) {
            EXPECT_FALSE(ec) << client.response();
            client.close();
            // The session must have ended before the next case connects, as a second session would
            // be kept waiting.
            logLine("read:", mark);
        } else {
            // The refused origin is dereferenced below, so a case expected to fail must give one.
            EXPECT_EQ(client.status(), 403);
            EXPECT_NE(client.response().find("\r\n\r\nForbidden\n"), std::string::npos)
                << client.response();
            // The refused origin is named.
            EXPECT_EQ(logLine("upgrade:", mark),
                      "upgrade:" + make_error_code(morva::front::errc::originNotAllowed).message() +
                          ": Origin \"" + fill(*c.origin) + "\"");
        }
    }
}

TEST_F(FrontServer, ASecondClientWaitsUnansweredUntilTheFirstSessionEnds) {
    WsClient first;
    open(first);

    WsClient second;
    // Status 0 means that no response has arrived. The connection is kept after the timeout, and
    // the later awaitHandshake calls go on waiting for the same upgrade.
    EXPECT_EQ(second.connect(port, {}, 300ms), asio::error::timed_out);
    EXPECT_EQ(second.status(), 0);
    // A browser loading "/echo" as a page is no upgrade: it is refused at once, without
    // waiting for the session; "/" does not wait either.
    testsupport::TcpClient pageLoad;
    ASSERT_FALSE(pageLoad.connect(port));
    ASSERT_FALSE(pageLoad.write("GET /echo HTTP/1.1\r\nHost: h\r\n\r\n"));
    std::size_t end = 0;
    EXPECT_FALSE(pageLoad.readUntil("\r\n\r\n", end, 10s));
    EXPECT_EQ(pageLoad.buffer().substr(0, 12), "HTTP/1.1 400");
    EXPECT_EQ(testsupport::httpGet(port, "/").status, 200);
    // The requests answered in between must not have let the waiting client in.
    EXPECT_EQ(second.awaitHandshake(200ms), asio::error::timed_out);

    first.close();
    EXPECT_FALSE(second.awaitHandshake(10s));

    // The second session is now the current one.
    queueMessage("for the second");
    auto m = second.receive();
    EXPECT_FALSE(m.ec);
    EXPECT_EQ(m.data, "for the second");

    second.close();
}

TEST_F(FrontServer, LogsEachMessageAndItsEnvelopeAndHandsItToTheTerminal) {
    WsClient client;
    open(client);
    auto mark = log.mark();
    ASSERT_FALSE(client.sendText(R"({"method":"PingDevice"})"));
    EXPECT_EQ(logLine("RECV:", mark), R"(RECV: {"method":"PingDevice"})");
    // The envelope is logged as method, step and parameters. This message gives neither of the
    // last two, so they appear as 0 and an empty map.
    EXPECT_EQ(logLine("Unmarshaled JSON:", mark), "Unmarshaled JSON: {PingDevice 0 map[]}");
    ASSERT_TRUE(writer.waitForFrames(1, 10s));
    // The terminal receives a framed record encoded anew from the parsed envelope, not the
    // client's text.
    EXPECT_EQ(writer.frames()[0], morva::records::frame(morva::records::encode(
                                      morva::records::jsonEntityNoParams{"PingDevice", 0})));

    // Binary messages are read the same way.
    mark = log.mark();
    ASSERT_FALSE(client.sendBinary(
        R"({"method":"Purchase","step":0,"params":{"discount":"0","amount":"100"}})"));
    // Parameters are logged in key order: amount comes first although the client sent discount
    // first.
    EXPECT_EQ(logLine("Unmarshaled JSON:", mark),
              "Unmarshaled JSON: {Purchase 0 map[amount:100 discount:0]}");
    // The writer keeps its earlier frames, so the second request is awaited as a total of two.
    ASSERT_TRUE(writer.waitForFrames(2, 10s));
}

TEST_F(FrontServer, TextThatIsNotUtf8IsReadLikeAnyOtherMessage) {
    WsClient client;
    open(client);
    auto mark = log.mark();
    // The 0xff byte can never occur in valid UTF-8, and a strict WebSocket endpoint would fail the
    // connection over it. Here the raw log line keeps the byte, while the parsed value holds the
    // three-byte replacement character EF BF BD instead.
    std::string raw = "{\"method\":\"Purchase\",\"params\":{\"amount\":\"1\xff\"}}";
    // Split over two frames, the bad byte in the second.
    ASSERT_FALSE(client.sendFrame(testsupport::wsOpcode::text, raw.substr(0, 30), false));
    ASSERT_FALSE(client.sendFrame(testsupport::wsOpcode::continuation, raw.substr(30), true));
    EXPECT_EQ(logLine("RECV:", mark), "RECV: " + raw);
    EXPECT_EQ(logLine("Unmarshaled JSON:", mark),
              "Unmarshaled JSON: {Purchase 0 map[amount:1\xef\xbf\xbd]}");
    // The session goes on.
    ASSERT_FALSE(client.sendText(R"({"method":"PingDevice"})"));
    // The longer needle skips the Purchase line, which also lies after the mark.
    EXPECT_EQ(logLine("Unmarshaled JSON: {PingDevice", mark),
              "Unmarshaled JSON: {PingDevice 0 map[]}");
}

TEST_F(FrontServer, ADebugRequestIsAnsweredOnTheSession) {
    WsClient client;
    open(client);
    ASSERT_FALSE(
        client.sendText(R"({"method":"ServiceMessage","step":0,"params":{"msgType":"debug"}})"));
    auto m = client.receive(10s);
    ASSERT_FALSE(m.ec) << m.ec.message();
    EXPECT_TRUE(m.text);
    EXPECT_EQ(m.data, morva::records::encode(morva::records::commonResponse{
                          "ServiceMessage", 0, {{"msgType", "debugOn"}}, false, ""}));
    // The server works on the fixture's own switch, so the change made by the request can be seen
    // here.
    EXPECT_TRUE(debug.isOn());
}

TEST_F(FrontServer, RequestsDoNotWaitForEachOther) {
    // Must be set before the first request, since the writer looks at it during each write. A held
    // write has already recorded its frame, which is why two recorded frames prove that the second
    // request did not wait for the first.
    writer.hold_ = true;
    WsClient client;
    open(client);
    ASSERT_FALSE(client.sendText(R"({"method":"PingDevice"})"));
    ASSERT_FALSE(client.sendText(R"({"method":"GetBalance"})"));
    // The first write is still held when the second reaches the terminal.
    ASSERT_TRUE(writer.waitForFrames(2, 10s));
    // The channel belongs to the io thread, so it is closed from there. Closing it wakes the held
    // writes, and their requests can finish.
    asio::post(io, [this] { writer.gate_.close(); });
}

TEST_F(FrontServer, AMessageThatIsNotAnEnvelopeEndsTheSession) {
    WsClient client;
    open(client);
    auto mark = log.mark();
    ASSERT_FALSE(client.sendText("hello"));
    EXPECT_EQ(logLine("RECV:", mark), "RECV: hello");
    morva::records::jsonEntity unused;
    // The expected reason comes from running the same reader on the same text, which keeps the
    // test independent of the parser's wording.
    auto failure = morva::records::read("hello", unused);
    ASSERT_TRUE(failure);
    EXPECT_EQ(logLine("Сбой демаршалинга JSON:", mark), "Сбой демаршалинга JSON: " + failure->text);
    // The ECR sees the connection end, with no reply.
    auto m = client.receive(10s);
    // The connection ends without a close frame: the client sees a plain end of stream and no
    // close code.
    EXPECT_EQ(m.ec, asio::error::eof);
    EXPECT_FALSE(m.closeCode);
    EXPECT_EQ(m.data, "");
    EXPECT_TRUE(writer.frames().empty());
    // A zero wait is enough to show that the line is absent, because the session has already ended
    // by now.
    EXPECT_TRUE(log.waitForLine("Unmarshaled", 0ms, mark) == std::nullopt);
    // The lock has been released.
    WsClient next;
    open(next);
}

TEST_F(FrontServer, ACloseOrABrokenConnectionEndsTheSessionWithARead) {
    auto mark = log.mark();
    {
        // The client keeps its TCP end open after the close frames: the session ends anyway.
        WsClient client;
        open(client);
        // The client sends code 1000 and expects the server to answer with the same code.
        EXPECT_EQ(client.close(1000), 1000);
        EXPECT_EQ(logLine("read:", mark), "read: " + beastText(websocket::error::closed));
    }
    mark = log.mark();
    {
        WsClient client;
        open(client);
        // Dropping the connection sends no close frame, so the server reports end of file instead
        // of an orderly close.
        client.drop();
        EXPECT_EQ(logLine("read:", mark), "read: " + make_error_code(asio::error::eof).message());
    }
    // Nothing else is logged for a session end.
    WsClient last;
    open(last);
    auto lines = log.lines(mark);
    // The single line expected after the mark is the "read:" line of the dropped connection;
    // opening the last session adds none.
    ASSERT_EQ(lines.size(), 1u) << log.text();
}

TEST_F(FrontServer, PingsAreAnswered) {
    WsClient client;
    open(client);
    ASSERT_FALSE(client.sendFrame(testsupport::wsOpcode::ping, "hi", true));
    std::size_t end = 0;
    // The expected bytes are a complete pong: 0x8a is the final-frame bit with opcode 10, 0x02 is
    // the unmasked length, and the ping's payload follows.
    EXPECT_FALSE(client.tcp().readUntil("\x8a\x02hi", end, 10s));
}

TEST_F(FrontServer, AFragmentedMessageIsReadWhole) {
    WsClient client;
    open(client);
    auto mark = log.mark();
    // The cut falls inside the JSON text, so neither frame could be parsed alone. One log line
    // with the joined text shows that the message was assembled first.
    ASSERT_FALSE(client.sendFrame(testsupport::wsOpcode::text, R"({"method":)", false));
    ASSERT_FALSE(client.sendFrame(testsupport::wsOpcode::continuation, R"("PingDevice"})", true));
    EXPECT_EQ(logLine("RECV:", mark), R"(RECV: {"method":"PingDevice"})");
}

TEST_F(FrontServer, AMessageOverTheLimitEndsTheSession) {
    WsClient client;
    open(client);
    auto mark = log.mark();
    // One byte over 16 MiB, 16777217 in all, so the test fails if the limit is raised even
    // slightly.
    std::string big(16 * 1024 * 1024 + 1, 'x');
    // The server may stop reading part way and close: the write need not finish.
    (void)client.sendText(big, 60s);
    EXPECT_EQ(logLine("read:", mark), "read: " + beastText(websocket::error::message_too_big));
    // The oversized message must not be handed on in part, so no received text is logged. Opening
    // another session afterwards shows that the place was released.
    EXPECT_TRUE(log.waitForLine("RECV:", 0ms, mark) == std::nullopt);
    WsClient next;
    open(next);
}

// BuffHandler: frames go out in order, each unchanged as one text message.
TEST_F(FrontServer, TerminalMessagesReachTheSessionUnchangedAndInOrder) {
    WsClient client;
    open(client);
    // Contents that could be mistaken for an end or an error: an empty message, one with a zero
    // byte inside, whose length of 10 is given explicitly, and one that is not UTF-8. All must
    // arrive marked as text.
    const std::string messages[] = {
        R"({"method":"PingDevice","error":false})",
        "",
        std::string("two\0frames", 10),
        "\xff\xfe not UTF-8 \xc3",
        std::string(10000, 'z'),  // more than one 4096-byte frame
    };
    for (const auto& m : messages) {
        queueMessage(m);
    }
    // Nothing is read until all the messages have been sent, so the order checked here is the
    // order in which the server put them on the connection.
    for (const auto& expected : messages) {
        auto m = client.receive(10s);
        ASSERT_FALSE(m.ec) << m.ec.message();
        EXPECT_TRUE(m.text);
        EXPECT_EQ(m.data, expected);
    }
}

// The bytes the server sends for one text message: frames of at most 4096 payload bytes
// (the connection's write buffer), unmasked, the last with FIN.
std::string serverFrames(const std::string& message) {
    std::string out;
    std::size_t at = 0;
    // The body runs once even for an empty message, which gives the two bytes 0x81 0x00. A message
    // of 10000 bytes gives frames of 4096, 4096 and 1808 bytes.
    do {
        const std::size_t n = std::min<std::size_t>(4096, message.size() - at);
        const bool last = at + n == message.size();
        // The first frame carries the text opcode 1 and later ones the continuation opcode 0. The
        // first bytes of a three-frame message are therefore 0x01, 0x00 and 0x80.
        const unsigned opcode = at == 0 ? 0x1 : 0x0;
        out.push_back(static_cast<char>((last ? 0x80 : 0) | opcode));
        if (n < 126) {
            out.push_back(static_cast<char>(n));
        } else {
            // From 126 bytes on, the length byte is the marker 126 and the real length follows in
            // two bytes, high byte first; 4096 becomes 0x10 0x00. The eight-byte form is not
            // needed because n never exceeds 4096.
            out.push_back(static_cast<char>(126));
            out.push_back(static_cast<char>(n >> 8));
            out.push_back(static_cast<char>(n & 0xff));
        }
        out.append(message, at, n);
        at += n;
    } while (at < message.size());
    return out;
}

// A WebSocket session opened by hand, to see the bytes the server sends as they are.
class RawSession {
  public:
    // receiveBuffer: SO_RCVBUF, when given, set before connecting.
    explicit RawSession(std::uint16_t port, std::optional<int> receiveBuffer = std::nullopt)
        : socket_(io_) {
        // The socket is opened separately from connecting so that the buffer size can be set in
        // between, where it still affects the window offered to the server.
        socket_.open(asio::ip::tcp::v4());
        if (receiveBuffer) {
            socket_.set_option(asio::socket_base::receive_buffer_size(*receiveBuffer));
        }
        socket_.connect({asio::ip::address_v4::loopback(), port});
        timeval limit{10, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The request has no Origin header, which the server's origin rule accepts.
        asio::write(socket_,
                    asio::buffer("GET /echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                 "Sec-WebSocket-Version: 13\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
        while (bytes_.find("\r\n\r\n") == std::string::npos && more()) {
        }
        const auto end = bytes_.find("\r\n\r\n");
        EXPECT_EQ(bytes_.substr(0, 12), "HTTP/1.1 101") << bytes_;
        // Cuts off the response head through its blank line. Frame bytes that came in the same
        // read stay for the first call of read().
        bytes_.erase(0, end == std::string::npos ? bytes_.size() : end + 4);
    }

    // The next n bytes, or fewer when 10 s pass without any.
    std::string read(std::size_t n) {
        while (bytes_.size() < n && more()) {
        }
        auto got = bytes_.substr(0, n);
        // Removes just what is returned, so bytes beyond n are kept for the next call.
        bytes_.erase(0, got.size());
        return got;
    }

  private:
    // Appends whatever arrives and returns false on an error or at the end of the stream, which
    // ends the callers' loops.
    bool more() {
        char buffer[65536];
        error_code ec;
        const auto n = socket_.read_some(asio::buffer(buffer), ec);
        bytes_.append(buffer, n);
        return !ec;
    }

    // Declared before the socket because the socket is constructed from it and must be destroyed
    // first.
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string bytes_;
};

// A run of terminal messages, handed over one right after the other as the link reader does
// with the messages of one read, leaves in the very frames each would have had alone, in
// order, and nothing of it stays kept.
TEST_F(FrontServer, ARunOfTerminalMessagesLeavesInTheFramesEachWouldHaveAlone) {
    // Taken before connecting, so that the wait below can tell the new session from the earlier
    // state. RawSession itself returns as soon as it has the upgrade answer.
    const auto before = currentConnection();
    RawSession raw(port);
    waitForSessionAfter(before);
    // Alone first: the frames as the WebSocket layer writes them.
    const std::string alone[] = {"alone", std::string(10000, 'a')};
    // This round shows that serverFrames() predicts the server's real output for single messages,
    // which makes it a fair measure for the run that follows.
    for (const auto& m : alone) {
        queueMessage(m);
        EXPECT_EQ(raw.read(serverFrames(m).size()), serverFrames(m));
    }
    // Mixes many short messages with an empty one and two that exceed a frame, so that joining
    // them could disturb either their order or their frame boundaries.
    std::vector<std::string> run;
    for (int i = 0; i < 40; ++i) {
        run.push_back(R"({"method":"PrintHTML","step":)" + std::to_string(i) + "}");
    }
    run.push_back("");
    run.push_back(std::string(10000, 'z'));  // more than one frame
    run.push_back(std::string(70000, 'y'));  // more than is kept for one call
    run.push_back("last");
    std::string expected;
    for (const auto& m : run) {
        expected += serverFrames(m);
    }
    queueRun(run);
    EXPECT_EQ(raw.read(expected.size()), expected);
    auto connection = currentConnection();
    ASSERT_TRUE(connection);
    // The difference between the bytes handed to the stream and the bytes it has sent is what it
    // still keeps. Zero means that the tail of the run was not left waiting for another write.
    auto kept = [](morva::front::SessionConnection& c) -> asio::awaitable<std::uint64_t> {
        co_return c.stream().next_layer().handedOver() - c.stream().next_layer().sent();
    };
    EXPECT_EQ(onIo(kept(*connection)), 0u);
}

class StallingFront : public FrontServer {
  protected:
    // The limit is shortened in the constructor because SetUp starts the server later with this
    // context.
    StallingFront() { context.limits.sendStall = 300ms; }
};

// A run whose write stalls part way: the messages whose bytes the ECR took count as sent,
// the rest do not, and the first message's frame arrived whole.
TEST_F(StallingFront, ARunCutShortTellsWhichMessagesLeft) {
    const auto before = currentConnection();
    // A small receive buffer and a client that does not read make the 8 MiB message fill the
    // connection's buffers, so the write stops making progress.
    RawSession raw(port, 4096);
    waitForSessionAfter(before);
    auto connection = currentConnection();
    ASSERT_TRUE(connection);
    const std::vector<std::string> run = {"first", std::string(8 << 20, 'x')};
    auto send = [](morva::front::SessionConnection& c, const std::vector<std::string>& texts)
        -> asio::awaitable<morva::front::RunSent> { co_return co_await c.sendTexts(texts); };
    // The run is passed by reference and has to stay alive until the send has returned.
    const auto result = onIo(send(*connection, run));
    EXPECT_TRUE(result.error);
    // Counts whole messages. Part of the second one may have left, but it does not count as sent.
    EXPECT_EQ(result.sent, 1u);
    EXPECT_TRUE(connection->endedStalled());
    EXPECT_EQ(raw.read(serverFrames(run[0]).size()), serverFrames(run[0]));
}

TEST_F(FrontServer, TerminalMessagesWithoutASessionAreDroppedWithALogLine) {
    auto mark = log.mark();
    queueMessage("before any session");
    EXPECT_EQ(
        logLine("Error in BuffHandler:", mark),
        "Error in BuffHandler:  " + make_error_code(morva::bridge::errc::noSession).message());
    {
        WsClient gone;
        open(gone);
        gone.close();
        // The line shows that the server has noticed the close; sending earlier could still meet
        // an open session.
        logLine("read:", mark);
    }
    // The session has ended; the reference still names its closed connection.
    mark = log.mark();
    queueMessage("after the session");
    EXPECT_EQ(logLine("Error in BuffHandler:", mark),
              "Error in BuffHandler:  " + make_error_code(asio::error::not_connected).message());
    EXPECT_EQ(sendOnSession("direct"), asio::error::not_connected);

    // A new session gets only what is queued after it opened.
    WsClient client;
    open(client);
    queueMessage("next");
    auto m = client.receive(10s);
    ASSERT_FALSE(m.ec);
    EXPECT_EQ(m.data, "next");
    // The fixture has no store for undelivered messages here, so neither of the dropped ones may
    // turn up in the new session.
    EXPECT_EQ(client.receive(100ms).ec, asio::error::timed_out);
}

TEST_F(FrontServer, ConcurrentSendsNeverInterleave) {
    WsClient client;
    open(client);
    // Each message of 50000 bytes takes 13 frames, twelve full ones and one of 848 bytes, which
    // leaves many places where another sender could cut in.
    constexpr int senders = 16;
    constexpr std::size_t size = 50000;  // a dozen frames each
    asio::post(io, [this] {
        for (int i = 0; i < senders; ++i) {
            auto one = [](morva::front::CurrentSession& s, std::string m) -> asio::awaitable<void> {
                (void)co_await s.send(std::move(m));
            };
            asio::co_spawn(io, one(session, std::string(size, static_cast<char>('a' + i))),
                           asio::detached);
        }
    });
    // The forwarder sends at the same time.
    std::thread terminalSide([this] {
        for (int i = 0; i < 4; ++i) {
            queueMessage(std::string(size, static_cast<char>('A' + i)));
        }
    });
    std::set<char> seen;
    for (int i = 0; i < senders + 4; ++i) {
        auto m = client.receive(20s);
        ASSERT_FALSE(m.ec) << m.ec.message();
        ASSERT_EQ(m.data.size(), size);
        // Each message repeats a single letter, so any other letter inside it means that two sends
        // were mixed.
        EXPECT_EQ(m.data.find_first_not_of(m.data[0]), std::string::npos) << "mixed message";
        seen.insert(m.data[0]);
    }
    terminalSide.join();
    // The 16 lower-case and 4 upper-case letters are all different. Twenty distinct letters from
    // twenty messages mean that none was lost or delivered twice.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(senders + 4));
}

TEST_F(FrontServer, AFaultInARequestIsReportedAndTheSessionGoesOn) {
    WsClient client;
    open(client);
    writer.fault_ = true;
    {
        // The report goes to standard output, while the fixture captures standard error, so a
        // second capture is needed.
        testsupport::FdCapture console(1);
        ASSERT_FALSE(client.sendText(R"({"method":"PingDevice"})"));
        auto line = console.waitForLine("Server recovered", 10s);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, "Server recovered in defer func, continue...  writer fault");
    }
    writer.fault_ = false;
    ASSERT_FALSE(client.sendText(R"({"method":"GetBalance"})"));
    // The faulty write recorded its frame before throwing, so the next request brings the total to
    // two.
    EXPECT_TRUE(writer.waitForFrames(2, 10s));
}

// Serving fails, and says why, for a port it cannot have.
TEST(ServeHttp, FailsForAPortTextThatIsNotAPortOrAPortInUse) {
    asio::io_context io;
    FakeWriter writer(io);
    morva::diag::DebugSwitch debug;
    std::atomic<bool> reconnecting{false};
    morva::front::CurrentSession session;
    morva::status::Counters counters;
    morva::bridge::ProcessContext processContext{writer, session, debug, reconnecting, counters};
    morva::front::FrontContext context(io.get_executor(), processContext, session);
    // Runs one attempt on this thread and returns its error. The restart is needed because an
    // io_context that has run out of work stays stopped. If serving does not end within five
    // seconds, the result stays empty and the comparison fails instead of hanging.
    auto serve = [&](std::string port) {
        std::optional<error_code> result;
        asio::co_spawn(io, morva::front::serveHttp(port, context),
                       [&](std::exception_ptr, error_code ec) { result = ec; });
        io.restart();
        io.run_for(5s);
        return result;
    };
    // The whole text must be a plain decimal number in range: signs, spaces and trailing letters
    // are refused, and so is 65536, one above the largest port.
    for (std::string bad : {"abc", "", "-1", "+80", "65536", "3000x", " 3000"}) {
        EXPECT_EQ(serve(bad), make_error_code(morva::front::errc::badPort)) << bad;
    }
    // Port 0 lets the system choose a free port, and the acceptor occupies it until the end of the
    // test, so the attempt below must collide with it.
    asio::ip::tcp::acceptor taken(io, {asio::ip::tcp::v4(), 0});
    EXPECT_EQ(serve(std::to_string(taken.local_endpoint().port())),
              make_error_code(asio::error::address_in_use));
}

}  // namespace
}  // namespace fronttest
