#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "link/eth/eth_link.hpp"
#include "util/net.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <optional>
#include <span>

namespace morva::link::eth {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// One write call with a deadline. Only this write is cancelled when the deadline passes;
// the reader's pending read on the same connection is left alone. Gives the bytes that
// reached the connection also when it fails.
asio::awaitable<std::pair<error_code, std::size_t>> writeWithDeadline(TcpSocket& socket,
                                                                      asio::const_buffer bytes,
                                                                      Clock::time_point deadline) {
    // Try at once first: most frames go out here without a timer, and a connection that has
    // failed reports it here, where an asynchronous write could wait for a readiness event
    // that never comes again.
    error_code ec;
    if (!socket.non_blocking()) {
        socket.non_blocking(true, ec);
    }
    std::size_t first = ec ? 0 : socket.write_some(bytes, ec);
    if (ec == asio::error::would_block) {
        ec = {};
        first = 0;
    }
    if (ec) {
        co_return std::pair{ec, first};
    }
    bytes += first;
    if (bytes.size() == 0) {
        co_return std::pair{error_code{}, first};
    }
    if (Clock::now() >= deadline) {
        co_return std::pair{error_code(asio::error::timed_out), first};
    }
    asio::steady_timer timer(socket.get_executor(), deadline);
    auto [order, writeError, written, timerError] =
        co_await asio::experimental::make_parallel_group(
            asio::async_write(socket, bytes, asio::deferred), timer.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)timerError;
    if (order[0] == 1 && writeError) {
        writeError = asio::error::timed_out;
    }
    co_return std::pair{writeError, first + written};
}

// One non-blocking write of this turn's frame and the ready frames right behind it. Returns
// the bytes written (its own first; the rest are handed to the frames behind) and the error
// of a failed write; would_block is no error, just nothing written.
std::size_t gatherWrite(link::WriteTurns::Turn& turn, TcpSocket& socket, const std::string& frame,
                        error_code& ec) {
    std::array<asio::const_buffer, 64> buffers;
    buffers[0] = asio::buffer(frame);
    const std::size_t count = 1 + turn.gatherBehind(buffers, 1);
    if (!socket.non_blocking()) {
        socket.non_blocking(true, ec);
        if (ec) {
            return 0;
        }
    }
    std::size_t n =
        socket.write_some(std::span<const asio::const_buffer>(buffers.data(), count), ec);
    if (ec == asio::error::would_block) {
        ec = {};
        n = 0;
    }
    if (n > frame.size()) {
        turn.carryBehind(n - frame.size(), &socket);
    }

    return n;
}

}  // namespace

asio::awaitable<bool> EthLink::connIsClosed() {
    auto echo = co_await echo_->echo(timings_.echoTimeout);
    if (echo.prepareError) {
        diag::console("Ping error: " + echo.prepareError.message() + "\n");
        co_return true;
    }
    if (echo.socketError) {
        noEchoSocket(echo.socketError);
    }
    if (echo.sent && echo.answered) {
        status_.echoSocketError.clear();
        status_.echoRoundTrip.observe(echo.roundTrip);
        co_return false;
    }
    co_return true;
}

void EthLink::checkEcho() {
    echo_->setHost(settings_.ip);
    if (auto ec = echo_->open()) {
        noEchoSocket(ec);
    }
}

void EthLink::noEchoSocket(const error_code& ec) {
    status_.echoSocketError = ec.message();
    if (!echoCauseLogged_) {
        echoCauseLogged_ = true;
        diag::log(echoSocketCauseLine(ec));
    }
}

error_code EthLink::finishWrite(const std::string& frame, std::size_t written, error_code result,
                                Clock::time_point started) {
    char line[48];
    std::snprintf(line, sizeof line, "Wrote %zu bytes.\n", written);
    diag::console(line);
    traceFrame(frame);
    if (result) {
        ++status_.counters.writeFailures;
        status_.linkError(result.message());
    } else {
        ++status_.counters.framesWritten;
    }
    status_.writeTime.observe(Clock::now() - started);
    return result;
}

asio::awaitable<error_code> EthLink::writeEth(std::string frame,
                                              std::optional<std::chrono::seconds> timeout) {
    const Clock::time_point started = Clock::now();
    const Clock::time_point end =
        started + (timeout ? Clock::duration(*timeout) : Clock::duration(timings_.writeTimeout));

    // Memory stays flat however long the terminal stalls: beyond the bound, no waiting.
    if (turns_.full(frame.size())) {
        diag::console(link::queueFullLine());
        co_return finishWrite(frame, 0, bridge::errc::writeError, started);
    }
    // Joined on arrival, before the echo: the echoes may answer in any order, the frames
    // still go out in the order they came.
    link::WriteTurns::Turn turn(turns_, frame.size());

    const bool closed = co_await connIsClosed();
    if (closed) {
        turn.leave();
        error_code closeError;
        if (connection_) {
            connection_->close(closeError);
        }
        error_code result = closeError ? closeError : error_code(bridge::errc::disconnection);
        ++status_.counters.writeFailures;
        status_.linkError(result.message());
        co_return result;
    }

    error_code result;
    std::size_t written = 0;
    std::shared_ptr<TcpSocket> last;
    std::optional<asio::steady_timer> pause;
    turn.offer(asio::buffer(frame));
    for (;;) {
        // The attempt's deadline bounds its wait for its turn and its write; no attempt
        // runs past the write time-out.
        Clock::time_point attemptEnd = std::min(Clock::now() + timings_.writeDeadline, end);
        error_code ec = asio::error::timed_out;
        if (co_await turn.waitForTurn(attemptEnd)) {
            if (turn.complete()) {
                // The writer before it carried it whole.
                written = frame.size();
                break;
            }
            if (!connectionStands()) {
                // Between two readers: wait for the next connection, as long as the
                // reconnection takes; the deadline counts once it stands.
                co_await turn.waitForSignal([this] { return connectionStands(); });
                attemptEnd = Clock::now() + timings_.writeDeadline;
            }
            auto socket = connection_;
            if (last == nullptr && turn.carried() != 0 && turn.carriedOn() == socket.get()) {
                // The writer before it carried the start of this frame on this connection.
                written = turn.carried();
                last = socket;
            }
            // The rest of a partly written frame belongs on the connection that has its
            // start; a new connection gets the whole frame.
            if (socket != last) {
                written = 0;
                last = socket;
            }
            ec = {};
            if (written == 0) {
                // Frames that are ready behind this one go out in the same write: one system
                // call, one wake-up of the terminal's side, for a burst of requests. Their
                // echoes may have been answered together with this one's: let them say so.
                if (turn.anyBehind()) {
                    co_await asio::post(executor_, asio::use_awaitable);
                    if (connection_ != socket) {
                        continue;
                    }
                }
                written = std::min(gatherWrite(turn, *socket, frame, ec), frame.size());
            }
            if (!ec && written < frame.size()) {
                auto [writeError, n] =
                    co_await writeWithDeadline(*socket, asio::buffer(frame) + written, attemptEnd);
                written += n;
                ec = writeError;
            }
            if (!ec) {
                break;
            }
        }
        diag::log("Error in WriteEth(): ", ec);
        if (!pause) {
            pause.emplace(executor_);
        }
        pause->expires_after(timings_.retryPause);
        co_await pause->async_wait(asio::as_tuple(asio::use_awaitable));
        if (Clock::now() >= end) {
            diag::log("TCP write:", error_code(bridge::errc::connectionTimeout));
            result = bridge::errc::writeError;
            // The part already on the connection would be glued to the next frame: it goes
            // with the connection, and the reader reconnects.
            if (last && written > 0 && written < frame.size() && last->is_open()) {
                error_code ignored;
                last->close(ignored);
            }
            break;
        }
    }
    turn.leave();
    co_return finishWrite(frame, written, result, started);
}

}  // namespace morva::link::eth
