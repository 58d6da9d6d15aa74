/*
 * Repeats the connect to the device address until it succeeds, is refused or the limit has passed.
 * The caller must have started the watch, because time spent before the call counts too.
 */
#include "bridge/handshake/connect_attempts.hpp"

#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/sleep.hpp"

#include <boost/asio/this_coro.hpp>

namespace handshake {

boost::asio::awaitable<Connected> connectWithRetry(const TcpEnv& env,
                                                   std::chrono::milliseconds limit,
                                                   const diag::StopWatch& watch) {
    AsioTcpConnector realConnector;
    TcpConnector& connector = env.connector != nullptr ? *env.connector : realConnector;
    auto executor = co_await boost::asio::this_coro::executor;
    const auto limitNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    for (;;) {
        auto socket = std::make_shared<TcpStream::Socket>(executor);
        // Stored before the connect, so the link already refers to this socket while the attempt
        // is pending, and to the latest one after a failure.
        env.link.store(socket);
        auto ec =
            co_await connector.connect(*socket, env.deviceAddress, env.timings.connectAttempt);
        if (!ec) {
            co_return Connected{{}, std::make_unique<TcpStream>(std::move(socket))};
        }
        // A refusal is final and returned as it is; other errors are retried.
        if (ec.message().find("refused") != std::string::npos) {
            co_return Connected{ec, nullptr};
        }
        diag::log("Timeout error");
        co_await diag::asyncSleepWithParams(
            static_cast<std::int32_t>(env.timings.pauseAfterFailedConnect.count()), "m");
        // Tested only after an attempt and its pause, so even a zero limit allows one try, and the
        // total can overrun the limit.
        if (watch.GetElapsed() >= limitNanos) {
            co_return Connected{diag::errc::connectionTimeout, nullptr};
        }
    }
}

}  // namespace handshake
