#include "link_fixture.hpp"
#include "tests/support/capture.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <deque>

namespace ethtest {
namespace {

using asio::use_awaitable;

class DetectDeviceTest : public LinkFixture {};

TEST_F(DetectDeviceTest, ReportsTheSettingsThenProbesWithTheDefaultLimit) {
    auto& link = makeLink();
    // Starts with a text so that the check for no fatal line passes only if DetectDevice really
    // returned an empty one.
    morva::diag::FatalLine fatal = "not run";
    auto body = [&]() -> asio::awaitable<void> {
        fatal = co_await link.DetectDevice("10.0.0.5", "2000", "3000");
    };
    testsupport::captureStdout();
    run(body);
    EXPECT_EQ(testsupport::takeStdout(),
              "OS windows detected\n\nConnection options: 10.0.0.5:2000 WebSoket: 3000\n\n");
    EXPECT_FALSE(fatal) << *fatal;
    ASSERT_EQ(probeCalls_.size(), 1u);
    // The recorded limit is an optional; empty means DetectDevice passed none. The reconnection
    // passes 60 s instead.
    EXPECT_FALSE(probeCalls_[0]) << "the start-up probe takes its default limit";
    EXPECT_EQ(status_.link.address, "10.0.0.5:2000");
    EXPECT_EQ(link.settings().osName, "windows");
    EXPECT_EQ(link.settings().ip, "10.0.0.5");
    EXPECT_EQ(link.settings().port, "2000");
    EXPECT_EQ(link.settings().deviceAddress, "10.0.0.5:2000");
    EXPECT_EQ(link.settings().wsp, "3000");
}

// An empty host and a port that is no number go straight into the settings lines, giving the
// address ":x". The fake probe confirms without connecting, so the odd values meet no resolver or
// socket here.
TEST_F(DetectDeviceTest, ValuesAreTakenUnchecked) {
    auto& link = makeLink();
    auto body = [&]() -> asio::awaitable<void> { co_await link.DetectDevice("", "x", ""); };
    testsupport::captureStdout();
    run(body);
    EXPECT_EQ(testsupport::takeStdout(),
              "OS windows detected\n\nConnection options: :x WebSoket: \n\n");
}

// A probe that is not confirmed, or that fails, is the start-up's fatal line, returned for
// the program to write; nothing is logged here.
TEST_F(DetectDeviceTest, FailuresAreReturnedNotLogged) {
    struct Case {
        const char* name;
        const char* probeFailure;  // nothing: the probe was only not confirmed
        std::string fatal;
    };
    // The first case carries no text from the probe, so DetectDevice supplies "Handshake failed"
    // itself; in the second the probe's text is returned unchanged.
    const std::vector<Case> cases = {
        {"rejected", nullptr, "Handshake failed"},
        {"refused", "Device detection error: Connection refused",
         "Device detection error: Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the failure text of the case before, and replaces the fixture's confirming answer
        // with one that is not confirmed.
        probeAnswer_ = {};
        if (c.probeFailure != nullptr) {
            probeAnswer_.fatal = std::string(c.probeFailure);
        }
        auto& link = makeLink();
        morva::diag::FatalLine fatal;
        auto body = [&]() -> asio::awaitable<void> {
            fatal = co_await link.DetectDevice("127.0.0.1", "1", "3000");
        };
        testsupport::captureStdout();
        testsupport::captureStderr();
        run(body);
        // An io_context that has run out of work stays stopped, and a later run would return at
        // once; the next case needs it restarted.
        io_.restart();
        // Ends the capture and drops the settings lines, which the tests above already check.
        testsupport::takeStdout();
        EXPECT_EQ(testsupport::takeStderr(), "");
        EXPECT_EQ(fatal, c.fatal);
    }
}

class ListenerTest : public LinkFixture {
  protected:
    // The messages as the reader handed them over, one entry per read.
    std::vector<std::vector<std::string>> reads_;
    // Messages taken from the sink but not yet returned by nextMessage; they keep the order of the
    // stream.
    std::deque<std::string> unread_;
    // Returns one message at a time although the sink delivers one vector per read. After a read
    // of "A", "B" and "" the first call waits on the channel and the next two are served from
    // unread_. Each read is also kept whole in reads_, so a test can check the grouping as well as
    // the order.
    asio::awaitable<std::string> nextMessage() {
        while (unread_.empty()) {
            auto [ec, read] = co_await sink_.reads.async_receive(asio::as_tuple(use_awaitable));
            // EXPECT and a co_return stand in for ASSERT, whose plain return does not compile in a
            // coroutine. The empty string returned on an error looks like an empty message, so the
            // failed expectation is what tells them apart.
            EXPECT_FALSE(ec) << ec.message();
            if (ec) {
                co_return std::string();
            }
            EXPECT_FALSE(read.empty()) << "a read that completes no message hands nothing over";
            reads_.push_back(read);
            unread_.insert(unread_.end(), read.begin(), read.end());
        }
        auto message = std::move(unread_.front());
        unread_.pop_front();
        co_return message;
    }
};

// The messages one read completes reach the forwarder together, so that they can leave for
// the ECR together; a read that completes none hands nothing over.
TEST_F(ListenerTest, HandsOverTheMessagesOfOneReadTogether) {
    using namespace std::string_literals;
    makeLink();
    std::vector<std::string> received;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        // The s suffix keeps the bytes after the first 0x00, which a plain literal would lose on
        // conversion to a string. The three 0x00 complete "A", "B" and an empty message; "C" stays
        // with the reader.
        co_await asio::async_write(peer, asio::buffer("A\0B\0\0C"s), use_awaitable);
        // Taking all three messages before the next write makes sure "D" arrives in a later read,
        // where it completes "CD".
        for (int i = 0; i < 3; ++i) {
            received.push_back(co_await nextMessage());
        }
        co_await asio::async_write(peer, asio::buffer("D\0"s), use_awaitable);
        received.push_back(co_await nextMessage());
    };
    testsupport::captureStdout();
    run(body);
    testsupport::takeStdout();
    EXPECT_EQ(received, (std::vector<std::string>{"A", "B", "", "CD"}));
    EXPECT_EQ(reads_, (std::vector<std::vector<std::string>>{{"A", "B", ""}, {"CD"}}));
}

// Whatever the read boundaries, every 0x00 ends one message.
TEST_F(ListenerTest, CutsTheStreamAtEvery0x00) {
    struct Case {
        std::string name;
        std::vector<std::string> pieces;
        std::vector<std::string> messages;
    };
    using namespace std::string_literals;
    // Every case ends with a 0x00, so no tail is left over to run into the next case on the shared
    // connection.
    const std::vector<Case> cases = {
        {"one frame", {"{\"a\":1}\0"s}, {"{\"a\":1}"}},
        {"frame in pieces", {"{\"method\":", "\"x\"}\0"s}, {"{\"method\":\"x\"}"}},
        {"two frames in one read", {"A\0B\0"s}, {"A", "B"}},
        {"lone 0x00", {"\0"s}, {""}},
        {"frame and the start of the next", {"A\0B"s, "C\0"s}, {"A", "BC"}},
        {"two empty messages", {"\0\0"s}, {"", ""}},
        {"binary bytes kept", {"\x01\xff\n\0"s}, {"\x01\xff\n"}},
    };
    // Turns debug on, since the trace compared at the end is not written without it.
    debug_.flip();
    makeLink();
    std::vector<std::string> received;
    // Sum over all cases, 1+1+2+1+2+2+1 = 10 messages.
    std::size_t expectedCount = 0;
    for (const auto& c : cases) {
        expectedCount += c.messages.size();
    }
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        for (const auto& c : cases) {
            for (const auto& piece : c.pieces) {
                co_await asio::async_write(peer, asio::buffer(piece), use_awaitable);
            }
            // Waits for this case's messages before the next case writes, so the bytes of two
            // cases never share a read.
            for (std::size_t i = 0; i < c.messages.size(); ++i) {
                received.push_back(co_await nextMessage());
            }
        }
    };
    testsupport::captureStdout();
    run(body);
    testsupport::takeStdout();
    std::vector<std::string> expected;
    std::vector<std::string> traced;
    for (const auto& c : cases) {
        for (const auto& m : c.messages) {
            expected.push_back(m);
            // Each trace record is one message with its 0x00.
            traced.push_back(traceBodyOf(m + '\0'));
        }
    }
    ASSERT_EQ(received.size(), expectedCount);
    EXPECT_EQ(received, expected);
    // Compares the whole list, so a missing, extra or reordered trace record fails too.
    auto bodies = traceBodies(traceFile());
    EXPECT_EQ(bodies, traced);
}

TEST_F(ListenerTest, LogsTheLocalAddressAndTracesNothingWhileDebugIsOff) {
    makeLink();
    std::string peerSide;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        // The remote end seen from the terminal is the link's own local address and port, which is
        // what the "Internal port:" line must show.
        peerSide = peer.remote_endpoint().address().to_string() + ":" +
                   std::to_string(peer.remote_endpoint().port());
        // The explicit length 3 keeps the closing 0x00; without it the string would stop at "{}"
        // and no message would ever be completed.
        std::string frame("{}\0", 3);
        co_await asio::async_write(peer, asio::buffer(frame), use_awaitable);
        std::string message = co_await nextMessage();
        EXPECT_EQ(message, "{}");
    };
    testsupport::captureStdout();
    testsupport::captureStderr();
    run(body);
    std::string log = testsupport::takeStderr();
    testsupport::takeStdout();
    EXPECT_NE(log.find(" Listening Network...\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Internal port: " + peerSide + "\n"), std::string::npos) << log;
    EXPECT_FALSE(traceExists());
    EXPECT_EQ(status_.link.state, morva::status::LinkState::up);
    EXPECT_EQ(echo_->hosts, std::vector<std::string>{"127.0.0.1"})
        << "the echo is aimed at the terminal once per connection";
}

// The terminal closes the link: one "conn.Read:" line, the reconnection probe runs with
// the flag set and the 60 s limit, a new reader connects and the flag is cleared.
TEST_F(ListenerTest, EndOfStreamStartsTheReconnection) {
    makeLink();
    // Starts as true so that the final check fails if the body never got as far as reading the
    // flag.
    bool flagAfter = true;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        // A tail without 0x00 is dropped with the connection.
        co_await asio::async_write(peer, asio::buffer(std::string("{\"unfinished\"")),
                                   use_awaitable);
        peer.close();
        // Accepts directly, without waiting for the link to be up; the message received below
        // already shows that the new reader is working.
        auto second = co_await terminal_.async_accept(use_awaitable);
        std::string frame("{}\0", 3);
        co_await asio::async_write(second, asio::buffer(frame), use_awaitable);
        std::string message = co_await nextMessage();
        // Had the tail survived the reconnection, this message would start with it.
        EXPECT_EQ(message, "{}");
        flagAfter = link_->reconnecting().load();
    };
    testsupport::captureStdout();
    testsupport::captureStderr();
    run(body);
    std::string log = testsupport::takeStderr();
    testsupport::takeStdout();
    EXPECT_NE(log.find(" conn.Read: EOF\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" \nTrying to reconnect...\n"), std::string::npos) << log;
    auto first = log.find("Listening Network...");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("Listening Network...", first + 1), std::string::npos)
        << "a second reader must start: " << log;
    EXPECT_LT(log.find("conn.Read:"), log.find("Trying to reconnect"));
    // The first call is DetectDevice's at start-up, the second the reconnection's. ASSERT, because
    // the next line indexes the second entry.
    ASSERT_EQ(probeCalls_.size(), 2u);
    EXPECT_EQ(probeCalls_[1], std::chrono::seconds(60));
    EXPECT_EQ(flagDuringProbe_, (std::vector<bool>{false, true}));
    EXPECT_FALSE(flagAfter);
    EXPECT_EQ(status_.counters.linkLosses, 1u);
    EXPECT_EQ(status_.counters.reconnects, 1u);
    // The status record keeps the system's wording of the error, while the log line says "EOF".
    EXPECT_EQ(status_.lastError, "conn.Read: End of file");
    EXPECT_EQ(echo_->hosts, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}))
        << "each new connection aims the echo again";
}

TEST_F(ListenerTest, FailedReconnectionProbeLeavesNoReader) {
    makeLink();
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        // Changed only after startReader, so the start-up probe is still confirmed and just the
        // reconnection's is not.
        probeAnswer_ = {false, {}};
        peer.close();
        co_await until([this] { return loopEnded_; });
    };
    testsupport::captureStdout();
    testsupport::captureStderr();
    run(body);
    std::string log = testsupport::takeStderr();
    testsupport::takeStdout();
    EXPECT_EQ(probeCalls_.size(), 2u);
    // At start-up the same unconfirmed answer gives "Handshake failed"; during a reconnection it
    // ends the loop with an empty fatal line.
    EXPECT_FALSE(loopFatal_) << "no reader, but nothing that ends the process";
    EXPECT_EQ(status_.link.state, morva::status::LinkState::down);
    EXPECT_FALSE(link_->reconnecting().load()) << "the flag is cleared whatever the probe returned";
    auto first = log.find("Listening Network...");
    EXPECT_EQ(log.find("Listening Network...", first + 1), std::string::npos) << log;
    error_code ec;
    // In non-blocking mode accept reports would_block when no connection is queued, so the test
    // can show that none came without waiting for one.
    terminal_.non_blocking(true);
    tcp::socket none(io_);
    terminal_.accept(none, ec);
    EXPECT_EQ(ec, asio::error::would_block) << "nothing connects again";
}

// The write path closes the connection when the echo fails; the reader notices it and
// starts the reconnection.
TEST_F(ListenerTest, ConnectionClosedByTheWritePathStartsTheReconnection) {
    makeLink();
    error_code writeResult;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        // An echo that was sent but not answered makes writeEth close the connection. The
        // terminal's end stays open, so the loss comes from the link's own side.
        echo_->result = {{}, true, false, {}, {}};
        writeResult = co_await link_->writeEth(std::string("{}\0", 3));
        auto second = co_await terminal_.async_accept(use_awaitable);
        (void)second;
    };
    testsupport::captureStdout();
    testsupport::captureStderr();
    run(body);
    std::string log = testsupport::takeStderr();
    testsupport::takeStdout();
    EXPECT_EQ(writeResult.message(), "disconnection");
    EXPECT_NE(log.find(" conn.Read: "), std::string::npos) << log;
    EXPECT_NE(log.find("Trying to reconnect..."), std::string::npos) << log;
}

// The loop's failures are returned for the program to write as its fatal line: a refused
// connect of the reader, and a reconnection probe that cannot connect.
TEST_F(ListenerTest, RefusedConnectIsReturned) {
    makeLink();
    // Read before the acceptor closes, because a closed acceptor has no local endpoint to ask.
    auto port = terminalPort();
    terminal_.close();
    morva::diag::FatalLine fatal;
    auto body = [&]() -> asio::awaitable<void> {
        co_await link_->DetectDevice("127.0.0.1", port, "3000");
        // Awaited directly rather than through startReader, which would wait for a connection that
        // cannot arrive. The fake probe does not connect, so the closed port is first met by the
        // reader's own connect.
        fatal = co_await link_->Listener();
    };
    testsupport::captureStdout();
    testsupport::captureStderr();
    run(body);
    testsupport::takeStdout();
    // Empty also means that "Listening Network..." is not logged for a connect that failed.
    EXPECT_EQ(testsupport::takeStderr(), "");
    EXPECT_EQ(fatal, "net.Dial: Connection refused");
}

TEST_F(ListenerTest, FailedReconnectionProbeIsReturned) {
    makeLink();
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        // Unconfirmed as in the test that leaves no reader, but with a text; the text is what
        // turns the end of the loop into a fatal line.
        probeAnswer_ = {false, "Device detection error: connection timeout"};
        peer.close();
        co_await until([this] { return loopEnded_; });
    };
    testsupport::captureStdout();
    testsupport::captureStderr();
    run(body);
    std::string log = testsupport::takeStderr();
    testsupport::takeStdout();
    EXPECT_EQ(loopFatal_, "Device detection error: connection timeout");
    EXPECT_EQ(log.find("Device detection error"), std::string::npos)
        << "the program writes it, not the link: " << log;
    // The flag is cleared on this way out of the loop too.
    EXPECT_FALSE(link_->reconnecting().load());
}

}  // namespace
}  // namespace ethtest
