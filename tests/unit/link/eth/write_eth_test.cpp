#include "bridge/diag/errors.hpp"
#include "link_fixture.hpp"
#include "tests/support/capture.hpp"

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

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_awaitable);
}

// Reads until `size` bytes came or the connection ended.
asio::awaitable<std::string> readBytes(tcp::socket& peer, std::size_t size) {
    std::string data(size, '\0');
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

std::string bigFrame(std::size_t size, char fill) {
    std::string frame(size - 1, fill);
    frame.push_back('\0');
    return frame;
}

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
        // A small buffer on the terminal's end, so a terminal that stops reading stalls the
        // writer soon.
        terminal_.close();
        terminal_.open(tcp::v4());
        terminal_.set_option(asio::socket_base::receive_buffer_size(32 * 1024));
        terminal_.bind({asio::ip::make_address("127.0.0.1"), 0});
        terminal_.listen();
    }

    // The link's loop on the fake terminal; returns the terminal's end.
    asio::awaitable<tcp::socket> connected() { co_return co_await startReader(); }

    // Starts writeEth as a request task would; `done` counts the writes that returned.
    void spawnWrite(std::string frame, error_code& result, int& done,
                    std::optional<std::chrono::seconds> timeout = std::nullopt) {
        asio::co_spawn(
            io_,
            [this, frame = std::move(frame), &result, &done, timeout]() -> asio::awaitable<void> {
                result = co_await link_->writeEth(frame, timeout);
                ++done;
            },
            asio::detached);
    }

    std::string out_;
    std::string log_;
    template <class Body>
    void runCaptured(Body& body) {
        testsupport::captureStdout();
        testsupport::captureStderr();
        run(body);
        log_ = testsupport::takeStderr();
        out_ = testsupport::takeStdout();
        // What DetectDevice wrote first.
        auto settingsEnd = out_.find("WebSoket: 3000\n\n");
        if (settingsEnd != std::string::npos) {
            out_ = out_.substr(settingsEnd + 16);
        }
    }
};

TEST_F(WriteEthTest, WritesTheWholeFrameAndTracesIt) {
    debug_.flip();
    makeLink();
    const std::string frame = std::string("{\"method\":\"Audit\",\"step\":0}") + '\0';
    std::string received;
    error_code result = morva::bridge::errc::busy;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        result = co_await link_->writeEth(frame);
        received = co_await readBytes(peer, frame.size());
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_EQ(received, frame);
    EXPECT_EQ(out_, "Wrote " + std::to_string(frame.size()) + " bytes.\n");
    EXPECT_EQ(log_.find("Error"), std::string::npos) << log_;
    EXPECT_EQ(traceBodies(traceFile()), std::vector<std::string>{traceBodyOf(frame)});
    EXPECT_EQ(echo_->echoes, 1);
    EXPECT_EQ(status_.counters.framesWritten, 1u);
    EXPECT_EQ(status_.counters.writeFailures, 0u);
    EXPECT_EQ(status_.echoRoundTrip.count(), 1u);
    EXPECT_EQ(status_.writeTime.count(), 1u);
}

// No answer, no echo sent, or no address to send it to: the connection is closed and
// nothing is written, traced or reported by the write beyond the "Ping error:" line; the
// reader then notices the closed connection.
struct NoAnswerCase {
    const char* name;
    morva::platform::EchoResult echo;
    std::string console;
};

class EchoNotAnswered : public WriteEthTest, public testing::WithParamInterface<NoAnswerCase> {};

TEST_P(EchoNotAnswered, ClosesTheLinkAndReturnsDisconnection) {
    const NoAnswerCase& c = GetParam();
    debug_.flip();
    makeLink();
    error_code result;
    std::string received = "not read";
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        echo_->result = c.echo;
        result = co_await link_->writeEth(std::string("{}\0", 3));
        received = co_await readBytes(peer, 3);
        co_await until([this] { return status_.counters.linkLosses == 1; });
    };
    runCaptured(body);
    EXPECT_EQ(result, morva::bridge::errc::disconnection);
    EXPECT_EQ(result.message(), "disconnection");
    EXPECT_EQ(received, "") << "the terminal sees the connection end with nothing on it";
    EXPECT_EQ(out_.substr(0, c.console.size()), c.console);
    EXPECT_EQ(out_.find("Wrote"), std::string::npos) << out_;
    EXPECT_EQ(log_.find("WriteEth"), std::string::npos) << log_;
    EXPECT_NE(log_.find(" conn.Read: "), std::string::npos) << log_;
    EXPECT_FALSE(traceExists());
    EXPECT_EQ(status_.counters.writeFailures, 1u);
}

const error_code unresolved = asio::error::host_not_found;

INSTANTIATE_TEST_SUITE_P(Echoes, EchoNotAnswered,
                         testing::Values(NoAnswerCase{"NoAnswer", {{}, true, false, {}, {}}, ""},
                                         NoAnswerCase{"NoEchoSent", {{}, false, false, {}, {}}, ""},
                                         NoAnswerCase{
                                             "AddressDoesNotResolve",
                                             {unresolved, false, false, {}, {}},
                                             "Ping error: " + unresolved.message() + "\n"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// No echo socket at all (no raw socket, no datagram socket for this group): every request
// is still dropped as "disconnection", and the cause is logged once for the process.
TEST_F(WriteEthTest, NoEchoSocketLogsItsCauseOnce) {
    makeLink();
    std::vector<error_code> results;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        echo_->result = {{}, false, false, make_error_code(std::errc::permission_denied), {}};
        for (int i = 0; i < 3; ++i) {
            results.push_back(co_await link_->writeEth(std::string("{}\0", 3)));
        }
    };
    runCaptured(body);
    EXPECT_EQ(results, std::vector<error_code>(3, morva::bridge::errc::disconnection));
    const std::string cause =
        " ICMP echo socket cannot be opened (Permission denied): the terminal's reachability "
        "cannot be tested, so every request is dropped as \"disconnection\". Run the bridge "
        "with CAP_NET_RAW (setcap cap_net_raw+ep on the program, or "
        "AmbientCapabilities=CAP_NET_RAW in its systemd unit), or admit its group in "
        "net.ipv4.ping_group_range.\n";
    EXPECT_EQ(countOf(log_, cause), 1u) << log_;
    EXPECT_EQ(countOf(log_, "ICMP"), 1u) << "nothing more for later writes: " << log_;
    auto at = log_.find(cause);
    ASSERT_NE(at, std::string::npos);
    const auto lineStart = log_.rfind('\n', at) == std::string::npos ? 0 : log_.rfind('\n', at) + 1;
    EXPECT_EQ(at - lineStart, 19u) << "one dated line: " << log_;
}

// The start-up check finds it first: the cause is said then, for the terminal's address,
// and the status record keeps the reason; an echo that is answered again clears it.
TEST_F(WriteEthTest, TheStartUpCheckSaysTheCauseAtOnce) {
    makeLink();
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        echo_->result = {{}, false, false, make_error_code(std::errc::permission_denied), {}};
        link_->checkEcho();
        EXPECT_EQ(echo_->echoes, 0);
        EXPECT_EQ(status_.echoSocketError, "Permission denied");
        EXPECT_EQ(echo_->hosts.back(), "127.0.0.1");
    };
    runCaptured(body);
    EXPECT_EQ(countOf(log_,
                      " ICMP echo socket cannot be opened (Permission denied): the "
                      "terminal's reachability cannot be tested"),
              1u)
        << log_;
}

// After the check, writes drop their frames as before without a second line; an echo that
// is answered again clears the reason. A socket that opens leaves no line and no note.
TEST_F(WriteEthTest, AfterTheStartUpCheckWritesFareAsBefore) {
    makeLink();
    std::vector<error_code> results;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        link_->checkEcho();
        EXPECT_EQ(status_.echoSocketError, "");
        echo_->result = {{}, false, false, make_error_code(std::errc::permission_denied), {}};
        link_->checkEcho();
        for (int i = 0; i < 2; ++i) {
            results.push_back(co_await link_->writeEth(std::string("{}\0", 3)));
        }
        EXPECT_EQ(status_.echoSocketError, "Permission denied");
        echo_->result = {{}, true, true, {}, std::chrono::microseconds(5)};
        co_await until([this] { return status_.link.state == morva::status::LinkState::up; });
        results.push_back(co_await link_->writeEth(std::string("{}\0", 3)));
    };
    runCaptured(body);
    EXPECT_EQ(countOf(log_, "ICMP"), 1u) << log_;
    EXPECT_EQ(results, (std::vector<error_code>{morva::bridge::errc::disconnection,
                                                morva::bridge::errc::disconnection, error_code{}}));
    EXPECT_EQ(status_.echoSocketError, "");
}

// Between two readers the write waits, without spinning, for the signal that the next
// connection stands, and goes out on it.
TEST_F(WriteEthTest, WaitsForTheNextConnectionWithoutSpinning) {
    makeLink();
    probeDelay_ = 400ms;
    const std::string frame = std::string("{\"method\":\"PingDevice\",\"step\":0}") + '\0';
    std::string received;
    error_code result = morva::bridge::errc::busy;
    int done = 0;
    std::int64_t cpuDuringWait = 0;
    auto body = [&]() -> asio::awaitable<void> {
        auto stale = co_await connected();
        stale.close();
        co_await until([this] { return status_.link.state != morva::status::LinkState::up; });
        spawnWrite(frame, result, done);
        auto cpuBefore = cpuMicros();
        co_await pause(300ms);
        cpuDuringWait = cpuMicros() - cpuBefore;
        EXPECT_EQ(done, 0) << "nothing to write on before the next connection";
        auto peer = co_await acceptNext();
        received = co_await readBytes(peer, frame.size());
        co_await until([&] { return done == 1; });
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_EQ(received, frame);
    EXPECT_EQ(out_, "Wrote " + std::to_string(frame.size()) + " bytes.\n");
    EXPECT_EQ(log_.find("WriteEth"), std::string::npos)
        << "waiting for the connection is no attempt";
    EXPECT_LT(cpuDuringWait, 100000) << "the wait must be a signal, not a busy loop";
}

TEST_F(WriteEthTest, GivenWriteTimeOutReplacesTheDefault) {
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 20ms;
    timings_.writeTimeout = std::chrono::hours(1);
    makeLink();
    error_code result;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        result = co_await link_->writeEth(bigFrame(8 << 20, 'g'), std::chrono::seconds(1));
    };
    auto started = std::chrono::steady_clock::now();
    runCaptured(body);
    EXPECT_EQ(result, morva::bridge::errc::writeError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

// A terminal that stops reading: each attempt ends at its deadline, the series ends at the
// write time-out, and "Wrote" reports the bytes that reached the link. The part on the
// connection goes with it: the connection is closed and the reader reconnects, so the
// terminal never sees it glued to the next frame.
TEST_F(WriteEthTest, StalledTerminalTimesOutAndClosesTheConnectionWithThePart) {
    debug_.flip();
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 10ms;
    timings_.writeTimeout = 700ms;
    makeLink();
    const std::string frame = bigFrame(8 << 20, 'x');
    error_code result;
    std::string gotThrough;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        result = co_await link_->writeEth(frame);
        gotThrough = co_await readBytes(peer, frame.size());
        co_await acceptNext();
    };
    runCaptured(body);
    EXPECT_EQ(result, morva::bridge::errc::writeError);
    EXPECT_GE(
        countOf(log_, " Error in WriteEth():  " + error_code(asio::error::timed_out).message()), 2u)
        << log_;
    auto timeout = log_.find(" TCP write: connection timeout\n");
    ASSERT_NE(timeout, std::string::npos) << log_;
    EXPECT_NE(log_.find(" conn.Read: ", timeout), std::string::npos)
        << "the reader notices the closed connection: " << log_;
    EXPECT_NE(log_.find("Trying to reconnect...", timeout), std::string::npos) << log_;
    ASSERT_GT(gotThrough.size(), 0u);
    ASSERT_LT(gotThrough.size(), frame.size()) << "the terminal saw the end of the connection";
    EXPECT_EQ(out_, "Wrote " + std::to_string(gotThrough.size()) + " bytes.\n");
    EXPECT_EQ(gotThrough, frame.substr(0, gotThrough.size()));
    EXPECT_EQ(traceBodies(traceFile()).size(), 1u)
        << "the frame is traced whether it went out or not";
    EXPECT_EQ(status_.counters.writeFailures, 1u);
    EXPECT_EQ(status_.counters.linkLosses, 1u);
}

// A frame behind a stalled write waits for its turn no longer than each attempt's deadline,
// gives up at its write time-out, and is never written afterwards, not even once the
// terminal reads again.
TEST_F(WriteEthTest, FrameBehindAStalledWriteGivesUpByItsDeadlines) {
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 10ms;
    timings_.writeTimeout = 600ms;
    makeLink();
    const std::string stalled = bigFrame(8 << 20, 's');
    const std::string behind = std::string("{\"method\":\"Refund\"}") + '\0';
    error_code stalledResult = morva::bridge::errc::busy;
    error_code behindResult = morva::bridge::errc::busy;
    int done = 0;
    std::string received;
    std::chrono::steady_clock::duration behindTook{};
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        spawnWrite(stalled, stalledResult, done);
        auto started = std::chrono::steady_clock::now();
        asio::co_spawn(
            io_,
            [&]() -> asio::awaitable<void> {
                behindResult = co_await link_->writeEth(behind);
                behindTook = std::chrono::steady_clock::now() - started;
                ++done;
            },
            asio::detached);
        co_await until([&] { return done == 2; });
        received = co_await readBytes(peer, stalled.size() + behind.size());
    };
    runCaptured(body);
    EXPECT_EQ(stalledResult, morva::bridge::errc::writeError);
    EXPECT_EQ(behindResult, morva::bridge::errc::writeError);
    EXPECT_GE(behindTook, 600ms);
    EXPECT_LT(behindTook, 5s);
    EXPECT_LT(received.size(), stalled.size());
    EXPECT_EQ(received.find('{'), std::string::npos)
        << "the frame behind never reached the terminal";
    EXPECT_EQ(countOf(log_, " TCP write: connection timeout\n"), 2u) << log_;
    EXPECT_EQ(countOf(out_, "Wrote 0 bytes.\n"), 1u) << out_;
}

// After a partial write the next attempt continues with the rest: the terminal gets the
// frame exactly once, not its start twice.
TEST_F(WriteEthTest, RetryContinuesWithTheRestOfTheFrame) {
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 10ms;
    timings_.writeTimeout = 30s;
    makeLink();
    const std::string frame = bigFrame(8 << 20, 'y');
    error_code result = morva::bridge::errc::busy;
    int done = 0;
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        spawnWrite(frame, result, done);
        co_await pause(400ms);
        received = co_await readBytes(peer, frame.size());
        co_await until([&] { return done == 1; });
        co_await pause(50ms);
        received += drain(peer);
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_GE(countOf(log_, " Error in WriteEth():  "), 1u) << "the terminal stalled the write";
    EXPECT_EQ(received.size(), frame.size());
    EXPECT_TRUE(received == frame);
    EXPECT_EQ(out_, "Wrote " + std::to_string(frame.size()) + " bytes.\n");
}

// When the link is lost under a partly written frame, the new connection has seen none of
// it, so it gets the whole frame.
TEST_F(WriteEthTest, NewConnectionGetsTheWholeFrame) {
    timings_.writeDeadline = 100ms;
    timings_.retryPause = 10ms;
    timings_.writeTimeout = 30s;
    makeLink();
    const std::string frame = bigFrame(8 << 20, 'z');
    error_code result = morva::bridge::errc::busy;
    int done = 0;
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        auto stalled = co_await connected();
        spawnWrite(frame, result, done);
        co_await pause(250ms);
        stalled.close();
        auto peer = co_await acceptNext();
        received = co_await readBytes(peer, frame.size());
        co_await until([&] { return done == 1; });
    };
    runCaptured(body);
    EXPECT_FALSE(result) << result.message();
    EXPECT_EQ(received.size(), frame.size());
    EXPECT_TRUE(received == frame);
}

// Frames of concurrent request tasks go out whole, one after another, in the order of the
// calls.
// Frames that are ready together go out in shared writes; a write that ends inside a frame
// behind the first leaves the rest of that frame to its own writer, on the same connection:
// every frame reaches the terminal once, whole and in order, and each reports its own size.
TEST_F(WriteEthTest, FramesReadyTogetherShareWritesAndStayWholeAndInOrder) {
    makeLink();
    // About 3 MB: more than the socket takes at once, less than the queue's bound.
    constexpr int writers = 60;
    std::vector<std::string> frames;
    for (int i = 0; i < writers; ++i) {
        // Sizes that do not divide the socket's buffers, so that writes end inside frames.
        std::string frame = std::to_string(i) + ":" + std::string(49997 + 37 * (i % 11), 'x');
        frame.push_back('\0');
        frames.push_back(std::move(frame));
    }
    std::string expected;
    for (const auto& f : frames) {
        expected += f;
    }
    std::vector<error_code> results(writers, morva::bridge::errc::busy);
    int done = 0;
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        for (int i = 0; i < writers; ++i) {
            spawnWrite(frames[i], results[i], done);
        }
        // Read in small pieces, so that the writers find the socket full now and then.
        std::vector<char> chunk(30011);
        while (received.size() < expected.size()) {
            auto [ec, n] =
                co_await peer.async_read_some(asio::buffer(chunk), asio::as_tuple(use_awaitable));
            if (ec) {
                break;
            }
            received.append(chunk.data(), n);
            co_await pause(std::chrono::milliseconds(0));
        }
        co_await until([&] { return done == writers; });
    };
    runCaptured(body);
    for (auto& r : results) {
        EXPECT_FALSE(r) << r.message();
    }
    EXPECT_TRUE(received == expected)
        << "received " << received.size() << " of " << expected.size() << " bytes";
    std::string lines;
    for (const auto& f : frames) {
        lines += "Wrote " + std::to_string(f.size()) + " bytes.\n";
    }
    EXPECT_EQ(out_, lines);
}

TEST_F(WriteEthTest, ConcurrentFramesDoNotInterleaveAndKeepTheirOrder) {
    makeLink();
    constexpr int writers = 6;
    constexpr std::size_t size = 1 << 20;
    std::vector<error_code> results(writers, morva::bridge::errc::busy);
    int done = 0;
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        for (int i = 0; i < writers; ++i) {
            spawnWrite(bigFrame(size, static_cast<char>('a' + i)), results[i], done);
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
            if (received.size() % 16 == 0) {
                co_await pause(std::chrono::milliseconds(0));
            }
        }
        co_await until([&] { return done == writers; });
    };
    runCaptured(body);
    for (auto& r : results) {
        EXPECT_FALSE(r) << r.message();
    }
    ASSERT_EQ(received.size(), writers * size);
    std::string order;
    for (std::size_t at = 0; at < received.size(); at += size) {
        std::string one = received.substr(at, size);
        ASSERT_EQ(one.back(), '\0') << "frame at " << at << " is not whole";
        one.pop_back();
        ASSERT_EQ(one.find_first_not_of(one.front()), std::string::npos)
            << "frame at " << at << " holds bytes of another frame";
        order.push_back(one.front());
    }
    EXPECT_EQ(order, "abcdef");
    EXPECT_EQ(countOf(out_, "Wrote " + std::to_string(size) + " bytes.\n"),
              static_cast<std::size_t>(writers));
}

// Each frame waits for its own echo, but the echoes may answer in any order: the frames
// still reach the terminal in the order the requests called write.
TEST_F(WriteEthTest, OrderIsKeptWhenEchoesAnswerInReverse) {
    makeLink();
    constexpr int writers = 40;
    std::vector<error_code> results(writers, morva::bridge::errc::busy);
    int done = 0;
    std::string expected;
    std::string received;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        echo_->hold = true;
        for (int i = 0; i < writers; ++i) {
            std::string frame =
                (i % 2 == 0 ? "{\"method\":\"Purchase\",\"n\":" : "{\"method\":\"Refund\",\"n\":") +
                std::to_string(i) + "}" + '\0';
            expected += frame;
            spawnWrite(frame, results[i], done);
        }
        co_await until([&] { return echo_->waiting.size() == writers; });
        EXPECT_EQ(done, 0) << "no frame goes out before its own echo is answered";
        echo_->releaseInReverse();
        co_await until([&] { return done == writers; });
        received = co_await readBytes(peer, expected.size());
    };
    runCaptured(body);
    for (auto& r : results) {
        EXPECT_FALSE(r) << r.message();
    }
    EXPECT_EQ(received, expected);
}

// The frames waiting for the link are bounded; one beyond the bound is refused at once with
// "write error", its "Wrote 0 bytes." and its trace record, and a console line that says
// why. The first frame, the one being written, does not count towards the bytes.
TEST_F(WriteEthTest, FramesBeyondTheQueueBoundAreRefusedAtOnce) {
    debug_.flip();
    makeLink();
    const int bound = static_cast<int>(morva::link::maxWaitingFrames);
    const std::string small = std::string("{}") + '\0';
    const std::string big = bigFrame(morva::link::maxWaitingBytes, 'b');
    std::vector<error_code> results(bound + 2, morva::bridge::errc::busy);
    int done = 0;
    error_code beyondBytes = morva::bridge::errc::busy;
    error_code beyondFrames = morva::bridge::errc::busy;
    std::size_t bytesRead = 0;
    auto body = [&]() -> asio::awaitable<void> {
        auto peer = co_await connected();
        echo_->hold = true;
        // Bytes: the first frame and the bound's worth behind it; one byte more is too much.
        spawnWrite(small, results[bound], done);
        spawnWrite(big, results[bound + 1], done);
        co_await until([&] { return echo_->waiting.size() == 2; });
        beyondBytes = co_await link_->writeEth(small);
        echo_->releaseInReverse();
        bytesRead += (co_await readBytes(peer, small.size() + big.size())).size();
        co_await until([&] { return done == 2; });
        // Frames: the bound's count waits, one more is refused.
        for (int i = 0; i < bound; ++i) {
            spawnWrite(small, results[i], done);
        }
        co_await until([&] { return echo_->waiting.size() == static_cast<std::size_t>(bound); });
        beyondFrames = co_await link_->writeEth(small);
        EXPECT_EQ(echo_->waiting.size(), static_cast<std::size_t>(bound))
            << "a refused frame sends no echo";
        echo_->releaseInReverse();
        bytesRead += (co_await readBytes(peer, small.size() * bound)).size();
        co_await until([&] { return done == bound + 2; });
    };
    runCaptured(body);
    EXPECT_EQ(beyondBytes, morva::bridge::errc::writeError);
    EXPECT_EQ(beyondFrames, morva::bridge::errc::writeError);
    for (auto& r : results) {
        EXPECT_FALSE(r) << r.message();
    }
    EXPECT_EQ(bytesRead, small.size() * (bound + 1) + big.size());
    const std::string refusal =
        "Write queue full (256 frames or 4 MB wait for the terminal): frame not written\n"
        "Wrote 0 bytes.\n";
    EXPECT_EQ(countOf(out_, refusal), 2u) << out_.substr(0, 400);
    EXPECT_EQ(out_.substr(0, refusal.size()), refusal)
        << "refused before the waiting ones went out";
    EXPECT_EQ(traceBodies(traceFile()).size(), static_cast<std::size_t>(bound + 4));
    EXPECT_EQ(status_.counters.writeFailures, 2u);
    EXPECT_EQ(status_.counters.framesWritten, static_cast<std::uint64_t>(bound + 2));
}

}  // namespace
}  // namespace ethtest
