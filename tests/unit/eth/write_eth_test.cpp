/*
 * Checks writeEth from both ends of a real loopback connection: the bytes the terminal receives,
 * the returned error, the console and log text, and the trace file. A test builds the link and
 * runs a coroutine body that first awaits connected, which gives the link its settings and puts a
 * connection in the handle. Stalls come from a terminal that does not read, instant failures from
 * a reset, and a missing connection from closing the one in the handle. Tests that must act during
 * a write spawn it as a second coroutine and wait for its done flag, because it refers to the
 * body's locals.
 */
#include "bridge/diag/errors.hpp"
#include "link_fixture.hpp"

#include <sys/resource.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

namespace ethtest {
namespace {

using asio::use_awaitable;

// Advances by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa". An empty text gives 0.
std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Suspends only the calling coroutine; the io_context goes on running the others, which is what
// lets a spawned write make progress meanwhile.
asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_awaitable);
}

// Reads until `size` bytes came or the connection ended.
asio::awaitable<std::string> readBytes(tcp::socket& peer, std::size_t size) {
    std::string data(size, '\0');
    // as_tuple returns the error instead of throwing it, so an ended connection still yields the
    // bytes that came before it. A result shorter than size is how a test sees the early end.
    auto [ec, n] =
        co_await asio::async_read(peer, asio::buffer(data), asio::as_tuple(use_awaitable));
    (void)ec;
    data.resize(n);
    co_return data;
}

// Everything the peer can read now, without waiting for more.
std::string drain(tcp::socket& peer) {
    std::string all;
    std::vector<char> chunk(1 << 16);
    // In non-blocking mode read_some fails with would_block once nothing is left. That error and
    // the end of the connection both finish the loop.
    peer.non_blocking(true);
    for (;;) {
        error_code ec;
        auto n = peer.read_some(asio::buffer(chunk), ec);
        if (ec) {
            break;
        }
        all.append(chunk.data(), n);
    }
    return all;
}

// User plus system time of the whole process, in microseconds: 1.25 s of user time and 0.05 s of
// system time give 1300000. Only the difference between two calls is of use.
std::int64_t cpuMicros() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

class WriteEthTest : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // Small buffers on both ends, so a terminal that stops reading stalls the writer soon.
        terminal_.close();
        // The base class already listens, but the receive buffer must be set before listen for
        // accepted sockets to inherit it from the start, so the acceptor is opened anew. The port
        // changes with it, which is harmless as terminalPort asks the socket each time.
        terminal_.open(tcp::v4());
        terminal_.set_option(asio::socket_base::receive_buffer_size(32 * 1024));
        terminal_.bind({asio::ip::make_address("127.0.0.1"), 0});
        terminal_.listen();
    }

    // Settings for 127.0.0.1 and a connection in the handle; returns the terminal's end.
    asio::awaitable<tcp::socket> connected() {
        // Needs a link from makeLink. The port passed here is the fake terminal's, and the last
        // argument is the number that runCaptured looks for in the console text.
        co_await link_->DetectDevice("127.0.0.1", terminalPort(), "3000");
        auto [client, peer] = connectPair();
        client->set_option(asio::socket_base::send_buffer_size(32 * 1024));
        handle_.store(client);
        // A structured binding names a member of the pair, not a local variable, so it is not
        // moved implicitly, and a socket cannot be copied.
        co_return std::move(peer);
    }

    std::string out_;
    std::string log_;
    template <class Body>
    void runCaptured(Body& body) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run(body);
        log_ = testing::internal::GetCapturedStderr();
        out_ = testing::internal::GetCapturedStdout();
        // What DetectDevice wrote first.
        auto settingsEnd = out_.find("WebSoket: 3000\n\n");
        // The marker is 16 characters long: 14 for "WebSoket: 3000" and two line feeds. It has to
        // match the link's text letter by letter; without a match out_ keeps the settings and the
        // exact comparisons in the tests fail.
        if (settingsEnd != std::string::npos) {
            out_ = out_.substr(settingsEnd + 16);
        }
    }
};

TEST_F(WriteEthTest, WritesTheWholeFrameAndTracesIt) {
    debug_.flip();
    makeLink();
    // The closing NUL is part of the frame and is added as a char, since a literal's own
    // terminator is not copied into the string. The text has 27 characters, so 28 bytes are
    // written, reported and traced.
    const std::string frame = std::string("{\"method\":\"Audit\",\"step\":0}") + '\0';
    std::string received;
    // Starts as an error, so the check for success cannot pass unless writeEth really returned.
    error_code result = diag::errc::busy;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        result = co_await link_->writeEth(frame);
        received = co_await readBytes(peer, frame.size());
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_EQ(received, frame);
    EXPECT_EQ(out_, "Wrote " + std::to_string(frame.size()) + " bytes.\n");
    EXPECT_EQ(log_, "");
    EXPECT_EQ(traceBodies(traceFile()), std::vector<std::string>{traceBodyOf(frame)});
    // One write asks for one echo, to the host given to DetectDevice.
    EXPECT_EQ(echoHosts_, std::vector<std::string>{"127.0.0.1"});
}

// No answer, no echo sent, or no address to send it to: the connection is closed and
// nothing is written, traced or reported beyond the "Ping error:" line.
TEST_F(WriteEthTest, TerminalThatDoesNotAnswerTheEchoClosesTheLink) {
    struct Case {
        const char* name;
        platform::EchoResult echo;
        std::string console;
    };
    const error_code unresolved = asio::error::host_not_found;
    const std::vector<Case> cases = {
        {"no answer", {{}, true, false, {}, {}}, ""},
        {"no echo sent", {{}, false, false, {}, {}}, ""},
        {"address does not resolve",
         {unresolved, false, false, {}, {}},
         "Ping error: " + unresolved.message() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch keeps its state between the cases, so an unconditional flip would turn
        // tracing off for the second one and make the check for a missing trace file meaningless.
        debug_.isOn() || debug_.flip();
        echoResult_ = c.echo;
        makeLink();
        error_code result;
        // The placeholder tells a read that found the connection ended, which gives "", from a
        // body that never got as far as reading.
        std::string received = "not read";
        auto body = [&]() -> asio::awaitable<void> {
            auto peer = co_await connected();
            // The explicit length 3 keeps the NUL, which a plain literal would lose.
            result = co_await link_->writeEth(std::string("{}\0", 3));
            received = co_await readBytes(peer, 3);
        };
        runCaptured(body);
        // run leaves the context stopped; without this the next case's run_for would return at
        // once and its body would never finish.
        io_.restart();
        EXPECT_EQ(result, diag::errc::disconnection);
        EXPECT_EQ(result.message(), "disconnection");
        EXPECT_EQ(received, "") << "the terminal sees the connection end with nothing on it";
        EXPECT_FALSE(handle_.load()->is_open());
        EXPECT_EQ(out_, c.console);
        EXPECT_EQ(log_, "");
        EXPECT_FALSE(traceExists());
    }
}

// Between two readers the handle holds a closed connection: the write waits, without
// spinning, and goes out on the next one.
TEST_F(WriteEthTest, WaitsForTheNextConnectionWithoutSpinning) {
    makeLink();
    const std::string frame = std::string("{\"method\":\"PingDevice\",\"step\":0}") + '\0';
    std::string received;
    error_code result = diag::errc::busy;
    std::int64_t cpuDuringWait = 0;
    auto body = [&]() -> asio::awaitable<void> {
        // Keeps the terminal's end of the first connection open, so the closed socket in the
        // handle is the only thing the writer can notice.
        auto stale = co_await connected();
        handle_.load()->close();
        bool done = false;
        // Spawned, not awaited, because the body has to supply the connection that this write is
        // waiting for. co_spawn keeps the lambda itself alive, but its references point into the
        // body's frame.
        asio::co_spawn(
            io_,
            [&]() -> asio::awaitable<void> {
                result = co_await link_->writeEth(frame);
                done = true;
            },
            asio::detached);
        auto cpuBefore = cpuMicros();
        co_await pause(400ms);
        cpuDuringWait = cpuMicros() - cpuBefore;
        EXPECT_FALSE(done) << "nothing to write on before the next connection";
        auto [client, peer] = connectPair();
        handle_.store(client);
        received = co_await readBytes(peer, frame.size());
        // The last byte can arrive before writeEth has returned. Leaving now would destroy done
        // while the writer still refers to it.
        while (!done) {
            co_await pause(5ms);
        }
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_EQ(received, frame);
    EXPECT_EQ(out_, "Wrote " + std::to_string(frame.size()) + " bytes.\n");
    EXPECT_EQ(log_, "") << "waiting for the connection writes no log line";
    // A loop without pauses would burn close to the full 400000 microseconds of the wait; half of
    // that leaves room for a slow machine.
    EXPECT_LT(cpuDuringWait, 200000) << "the wait must be paced, not a busy loop";
}

TEST_F(WriteEthTest, WritesThatFailAtOnceTimeOut) {
    debug_.flip();
    timings_.retryPause = 20ms;
    timings_.writeTimeout = 300ms;
    makeLink();
    const std::string frame = std::string("{}") + '\0';
    error_code result;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        // The terminal resets the connection: every write fails at once.
        peer.set_option(asio::socket_base::linger(true, 0));
        peer.close();
        // Gives the reset time to reach the link's socket before the first attempt.
        co_await pause(50ms);
        result = co_await link_->writeEth(frame);
    };
    runCaptured(body);
    EXPECT_EQ(result, diag::errc::writeError);
    EXPECT_EQ(result.message(), "write error");
    // Pauses of 20 ms within 300 ms allow about 15 attempts; asking for 3 proves the retries
    // without depending on exact timing. The time-out line below must appear once for the whole
    // series, not once per attempt.
    EXPECT_GE(countOf(log_, " Error in WriteEth():  "), 3u) << log_;
    EXPECT_NE(log_.find(" TCP write: connection timeout\n"), std::string::npos) << log_;
    EXPECT_EQ(countOf(log_, "TCP write:"), 1u);
    EXPECT_EQ(out_, "Wrote 0 bytes.\n");
    EXPECT_EQ(traceBodies(traceFile()), std::vector<std::string>{traceBodyOf(frame)})
        << "the frame is traced whether it went out or not";
}

TEST_F(WriteEthTest, GivenWriteTimeOutReplacesTheDefault) {
    timings_.retryPause = 20ms;
    // An hour is far beyond run's 60 s limit, so the test can only pass if the argument takes
    // precedence over this value.
    timings_.writeTimeout = std::chrono::hours(1);
    makeLink();
    error_code result;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        peer.set_option(asio::socket_base::linger(true, 0));
        peer.close();
        co_await pause(50ms);
        // In parentheses the first 1 is the number of elements and the second the value: one limit
        // of 1 second.
        std::vector<std::int32_t> oneSecond(1, 1);
        result = co_await link_->writeEth(std::string("{}\0", 3), oneSecond);
    };
    auto started = std::chrono::steady_clock::now();
    runCaptured(body);
    EXPECT_EQ(result, diag::errc::writeError);
    // Far above the one second given, to tolerate a loaded machine, yet far below the default of
    // an hour.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

// The size includes the closing NUL: bigFrame(4, 'x') is "xxx" and a NUL. It must be at least 1,
// as size - 1 would wrap for 0.
std::string bigFrame(std::size_t size, char fill) {
    std::string frame(size - 1, fill);
    frame.push_back('\0');
    return frame;
}

// A terminal that stops reading: each attempt ends at its deadline, the series ends at the
// write time-out, and "Wrote" reports the bytes that reached the link.
TEST_F(WriteEthTest, StalledTerminalTimesOutAndReportsTheBytesThatWentOut) {
    // An attempt takes about 110 ms with its pause, so some six fit into the 700 ms; the check
    // below asks for two.
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 10ms;
    timings_.writeTimeout = 700ms;
    makeLink();
    // 8 MiB is far more than the small socket buffers on both ends can hold, so the write cannot
    // finish while the terminal does not read.
    const std::string frame = bigFrame(8 << 20, 'x');
    error_code result;
    std::string gotThrough;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        result = co_await link_->writeEth(frame);
        co_await pause(50ms);
        // Bytes that the link counted as written may still sit in the kernel's buffers; reading
        // them only after writeEth has returned gives the number that the "Wrote" line is compared
        // with.
        gotThrough = drain(peer);
    };
    runCaptured(body);
    EXPECT_EQ(result, diag::errc::writeError);
    EXPECT_GE(
        countOf(log_, " Error in WriteEth():  " + error_code(asio::error::timed_out).message()), 2u)
        << log_;
    EXPECT_NE(log_.find(" TCP write: connection timeout\n"), std::string::npos) << log_;
    ASSERT_GT(gotThrough.size(), 0u);
    // Equal sizes would mean that the write never stalled and the test proved nothing.
    ASSERT_LT(gotThrough.size(), frame.size());
    EXPECT_EQ(out_, "Wrote " + std::to_string(gotThrough.size()) + " bytes.\n");
    EXPECT_EQ(gotThrough, frame.substr(0, gotThrough.size()));
}

// After a partial write the next attempt continues with the rest: the terminal gets the
// frame exactly once, not its start twice.
TEST_F(WriteEthTest, RetryContinuesWithTheRestOfTheFrame) {
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 10ms;
    // Long enough for the series to survive the stall; only single attempts are meant to run into
    // their 100 ms deadline.
    timings_.writeTimeout = 30s;
    makeLink();
    const std::string frame = bigFrame(8 << 20, 'y');
    error_code result = diag::errc::busy;
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        bool done = false;
        asio::co_spawn(
            io_,
            [&]() -> asio::awaitable<void> {
                result = co_await link_->writeEth(frame);
                done = true;
            },
            asio::detached);
        // The terminal reads nothing for 400 ms, so about three attempts expire with part of the
        // frame already sent.
        co_await pause(400ms);
        received = co_await readBytes(peer, frame.size());
        while (!done) {
            co_await pause(5ms);
        }
        co_await pause(50ms);
        // readBytes stops at the frame's size, so bytes sent twice would still be waiting; adding
        // them makes the size check fail.
        received += drain(peer);
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_GE(countOf(log_, " Error in WriteEth():  "), 1u) << "the terminal stalled the write";
    EXPECT_EQ(received.size(), frame.size());
    // Compared with == inside EXPECT_TRUE, as EXPECT_EQ would print both 8 MiB strings on a
    // mismatch.
    EXPECT_TRUE(received == frame);
    EXPECT_EQ(out_, "Wrote " + std::to_string(frame.size()) + " bytes.\n");
}

// When the connection is replaced between attempts, the new one has seen none of the
// frame, so it gets the whole frame.
TEST_F(WriteEthTest, NewConnectionGetsTheWholeFrame) {
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 10ms;
    timings_.writeTimeout = 30s;
    makeLink();
    const std::string frame = bigFrame(8 << 20, 'z');
    error_code result = diag::errc::busy;
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        // Holds the old terminal end open and unread, so the first attempts stall instead of
        // failing.
        auto stalled = co_await connected();
        bool done = false;
        asio::co_spawn(
            io_,
            [&]() -> asio::awaitable<void> {
                result = co_await link_->writeEth(frame);
                done = true;
            },
            asio::detached);
        co_await pause(250ms);
        // There is no suspension between this close and the store below, so on the single thread
        // the writer cannot run in between and goes from the stalled connection straight to the
        // new one.
        handle_.load()->close();
        auto [client, peer] = connectPair();
        handle_.store(client);
        // A writer that carried its position over from the old connection would deliver too few
        // bytes here.
        received = co_await readBytes(peer, frame.size());
        while (!done) {
            co_await pause(5ms);
        }
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_EQ(received.size(), frame.size());
    EXPECT_TRUE(received == frame);
}

// Frames of concurrent request tasks go out whole, one after another.
TEST_F(WriteEthTest, ConcurrentFramesDoNotInterleave) {
    makeLink();
    constexpr int writers = 6;
    constexpr std::size_t size = 1 << 20;
    std::vector<error_code> results(writers, diag::errc::busy);
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        int done = 0;
        for (int i = 0; i < writers; ++i) {
            asio::co_spawn(
                io_,
                [&, i]() -> asio::awaitable<void> {
                    results[i] =
                        co_await link_->writeEth(bigFrame(size, static_cast<char>('a' + i)));
                    ++done;
                },
                asio::detached);
        }
        // A slow terminal, so that every writer finds the socket full many times.
        std::vector<char> chunk(8192);
        while (received.size() < writers * size) {
            auto [ec, n] =
                co_await peer.async_read_some(asio::buffer(chunk), asio::as_tuple(use_awaitable));
            if (ec) {
                break;
            }
            received.append(chunk.data(), n);
            // A zero pause still goes through the io_context and lets the writers run between
            // reads. A full chunk of 8192 bytes keeps the total a multiple of 16; after an
            // odd-sized read the loop may go on without the pause.
            if (received.size() % 16 == 0) {
                co_await pause(std::chrono::milliseconds(0));
            }
        }
        while (done < writers) {
            co_await pause(5ms);
        }
    };
    runCaptured(body);
    for (auto& r : results) {
        EXPECT_FALSE(r) << r.message();
    }
    ASSERT_EQ(received.size(), writers * size);
    std::set<char> seen;
    // Whole frames start at multiples of 1048576. Each slice must end in its NUL and hold one
    // letter otherwise, while the order of the writers is left open.
    for (std::size_t at = 0; at < received.size(); at += size) {
        std::string one = received.substr(at, size);
        ASSERT_EQ(one.back(), '\0') << "frame at " << at << " is not whole";
        one.pop_back();
        ASSERT_EQ(one.find_first_not_of(one.front()), std::string::npos)
            << "frame at " << at << " holds bytes of another frame";
        seen.insert(one.front());
    }
    // Six different letters rule out one frame arriving twice in place of another.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(writers));
    EXPECT_EQ(countOf(out_, "Wrote " + std::to_string(size) + " bytes.\n"),
              static_cast<std::size_t>(writers));
}

}  // namespace
}  // namespace ethtest
