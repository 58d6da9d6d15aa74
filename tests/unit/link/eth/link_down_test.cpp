// Requests that wait while the link is down: their wait has a deadline, requests during the
// reconnection are refused, and the link serves again once its reader holds a connection.

#include "bridge/diag/errors.hpp"
#include "link_fixture.hpp"
#include "tests/support/capture.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ethtest {
namespace {

using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class LinkDownTest : public LinkFixture {
  protected:
    // Starts the link's write as a request task would; `done` counts those that returned.
    void spawnWrite(std::string frame, error_code& result, int& done) {
        asio::co_spawn(
            io_,
            [this, frame = std::move(frame), &result, &done]() -> asio::awaitable<void> {
                result = co_await link_->write(frame);
                ++done;
            },
            asio::detached);
    }

    template <class Body>
    void runCaptured(Body& body) {
        testsupport::captureStdout();
        testsupport::captureStderr();
        run(body);
        log_ = testsupport::takeStderr();
        out_ = testsupport::takeStdout();
    }

    std::string log_;
    std::string out_;
};

// The reader ends for good (the reconnection was not confirmed): the requests waiting for a
// connection fail at once with their lines, and so does the next one.
TEST_F(LinkDownTest, RequestsWaitingWhenTheReaderEndsFailAtOnce) {
    makeLink();
    std::vector<error_code> results(2, morva::bridge::errc::busy);
    int done = 0;
    error_code after = morva::bridge::errc::busy;
    Clock::duration took{};
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        echo_->hold = true;
        spawnWrite(std::string("{\"n\":1}\0", 8), results[0], done);
        spawnWrite(std::string("{\"n\":2}\0", 8), results[1], done);
        co_await until([&] { return echo_->waiting.size() == 2; });
        probeAnswer_ = {false, {}};
        peer.close();
        co_await until([this] { return loopEnded_; });
        const auto released = Clock::now();
        echo_->hold = false;
        echo_->releaseInReverse();
        co_await until([&] { return done == 2; });
        took = Clock::now() - released;
        after = co_await link_->write(std::string("{\"n\":3}\0", 8));
    };
    runCaptured(body);
    EXPECT_EQ(results, std::vector<error_code>(2, morva::bridge::errc::writeError));
    EXPECT_EQ(after, morva::bridge::errc::writeError);
    EXPECT_LT(took, 1s) << "no reader comes again: nothing to wait for";
    EXPECT_EQ(countOf(log_, " TCP write: connection timeout\n"), 3u) << log_;
    EXPECT_EQ(countOf(log_, " conn.Write: write error\n"), 3u) << log_;
    EXPECT_EQ(countOf(out_, "Wrote 0 bytes.\n"), 3u) << out_;
    EXPECT_EQ(countOf(log_, "Error in WriteEth()"), 0u) << "waiting for a connection is no attempt";
}

// A terminal that stops accepting (its listen queue full) and then resets the link: the
// reconnection's probe is confirmed, but the reader's own connect waits in the queue. Until it
// has connected the link counts as reconnecting (requests are refused as busy); the requests
// that were waiting fail at their deadline with their lines; once the terminal accepts again,
// the reader connects and the next request is written.
TEST_F(LinkDownTest, AReaderStuckInAFullListenQueueKeepsTheLinkReconnecting) {
    timings_.writeDeadline = 200ms;
    timings_.retryPause = 20ms;
    timings_.writeTimeout = 500ms;
    timings_.reconnectLimit = 5s;
    makeLink();
    std::vector<error_code> results(2, morva::bridge::errc::busy);
    int done = 0;
    bool flagWhileStuck = false;
    Clock::duration waitingTook{};
    error_code next = morva::bridge::errc::busy;
    std::string received;
    const std::string frame("{\"method\":\"Audit\",\"step\":0}\0", 28);
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await startReader();
        echo_->hold = true;
        spawnWrite(std::string("{\"n\":1}\0", 8), results[0], done);
        spawnWrite(std::string("{\"n\":2}\0", 8), results[1], done);
        co_await until([&] { return echo_->waiting.size() == 2; });
        // The terminal's program stops accepting: a queue of one, taken by another client.
        const auto port = terminal_.local_endpoint().port();
        terminal_.close();
        terminal_ = tcp::acceptor(io_);
        terminal_.open(tcp::v4());
        terminal_.set_option(tcp::acceptor::reuse_address(true));
        terminal_.bind({asio::ip::make_address("127.0.0.1"), port});
        terminal_.listen(0);
        tcp::socket filler(io_);
        filler.connect(terminal_.local_endpoint());
        // Then it resets the link.
        const auto lost = Clock::now();
        peer.close();
        co_await until([this] { return probeCalls_.size() == 2; });
        echo_->hold = false;
        echo_->releaseInReverse();
        co_await until([&] { return done == 2; });
        waitingTook = Clock::now() - lost;
        flagWhileStuck = link_->reconnecting().load();
        // It accepts again: the client in the queue first, then the reader's retried connect.
        tcp::socket first = co_await terminal_.async_accept(use_awaitable);
        auto second = co_await acceptNext();
        next = co_await link_->write(frame);
        received.resize(frame.size());
        co_await asio::async_read(second, asio::buffer(received), use_awaitable);
    };
    runCaptured(body);
    EXPECT_EQ(results, std::vector<error_code>(2, morva::bridge::errc::writeError));
    EXPECT_LT(waitingTook, 3s) << "the waiting requests end by their deadline";
    EXPECT_TRUE(flagWhileStuck) << "requests are refused until the reader holds its connection";
    EXPECT_EQ(countOf(log_, " TCP write: connection timeout\n"), 2u) << log_;
    EXPECT_EQ(countOf(log_, " conn.Write: write error\n"), 2u) << log_;
    EXPECT_FALSE(next) << next.message();
    EXPECT_EQ(received, frame);
    EXPECT_FALSE(link_->reconnecting().load());
}

}  // namespace
}  // namespace ethtest
