#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/stop_watch.hpp"
#include "link/eth/eth_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace eth {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// One write call with a deadline. Only this write is cancelled when the deadline passes;
// the reader's pending read on the same connection is left alone. Gives the bytes that
// reached the connection also when it fails.
asio::awaitable<std::pair<error_code, std::size_t>> writeWithDeadline(
    TcpSocket& socket, asio::const_buffer bytes, std::chrono::milliseconds deadline) {
    // Try at once first: a connection that has failed reports it here, where an
    // asynchronous write could wait for a readiness event that never comes again.
    error_code ec;
    socket.non_blocking(true, ec);
    std::size_t first = ec ? 0 : socket.write_some(bytes, ec);
    if (ec && ec != asio::error::would_block) {
        co_return std::pair{ec, first};
    }
    bytes += first;
    if (bytes.size() == 0) {
        co_return std::pair{error_code{}, first};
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

}  // namespace

asio::awaitable<bool> EthLink::connIsClosed() {
    auto echo = co_await echo_(settings_.ip, timings_.echoTimeout);
    if (echo.prepareError) {
        diag::console("Ping error: " + echo.prepareError.message() + "\n");
        co_return true;
    }
    co_return !(echo.sent && echo.answered);
}

asio::awaitable<std::shared_ptr<TcpSocket>> EthLink::openConnection() {
    // Between two readers the handle holds a closed connection; look again after a short
    // pause until the next reader has stored its own.
    asio::steady_timer pause(executor_);
    for (;;) {
        auto socket = handle_.load();
        if (socket && socket->is_open()) {
            co_return socket;
        }
        pause.expires_after(timings_.connectionPoll);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

asio::awaitable<error_code> EthLink::writeEth(std::string frame,
                                              std::vector<std::int32_t> timeoutSeconds) {
    diag::StopWatch watch;
    watch.Start();
    const std::chrono::nanoseconds timeout =
        timeoutSeconds.empty() ? std::chrono::nanoseconds(timings_.writeTimeout)
                               : std::chrono::nanoseconds(std::chrono::seconds(timeoutSeconds[0]));

    const bool closed = co_await connIsClosed();
    if (closed) {
        error_code closeError;
        if (auto socket = handle_.load()) {
            socket->close(closeError);
        }
        watch.Stop();
        co_return closeError ? closeError : error_code(diag::errc::disconnection);
    }

    error_code result;
    std::size_t written = 0;
    {
        if (auto ec = co_await writeLock_.lock()) {
            co_return ec;
        }
        platform::AsyncLock::Guard guard(writeLock_);
        std::shared_ptr<TcpSocket> last;
        asio::steady_timer pause(executor_);
        for (;;) {
            auto socket = co_await openConnection();
            // The rest of a partly written frame belongs on the connection that has its
            // start; a new connection gets the whole frame.
            if (socket != last) {
                written = 0;
                last = socket;
            }
            auto [ec, n] = co_await writeWithDeadline(*socket, asio::buffer(frame) + written,
                                                      timings_.writeDeadline);
            written += n;
            if (!ec) {
                break;
            }
            diag::log("Error in WriteEth(): ", ec);
            pause.expires_after(timings_.retryPause);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            if (std::chrono::nanoseconds(watch.GetElapsed()) >= timeout) {
                diag::log("TCP write:", error_code(diag::errc::connectionTimeout));
                result = diag::errc::writeError;
                break;
            }
        }
    }

    diag::console("Wrote " + std::to_string(written) + " bytes.\n");
    tracer_.trace(frame);
    watch.Stop();
    co_return result;
}

}  // namespace eth
