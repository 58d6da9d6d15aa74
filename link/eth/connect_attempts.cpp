#include "link/eth/connect_attempts.hpp"

#include "bridge/diag/cause_line.hpp"
#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/sleep.hpp"
#include "link/handshake/answer.hpp"
#include "link/handshake/close_on_exit.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>

namespace morva::link::eth {

boost::asio::awaitable<Connected> connectWithRetry(const TcpEnv& env,
                                                   std::chrono::milliseconds limit,
                                                   const diag::StopWatch& watch) {
    AsioTcpConnector realConnector;
    TcpConnector& connector = env.connector != nullptr ? *env.connector : realConnector;
    auto executor = co_await boost::asio::this_coro::executor;
    const auto limitNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    for (;;) {
        auto socket = std::make_shared<TcpStream::Socket>(executor);
        auto ec =
            co_await connector.connect(*socket, env.deviceAddress, env.timings.connectAttempt);
        if (!ec) {
            // Stored once connected: a writer waiting across a reconnection must not take a
            // connection that is still being attempted for its frame.
            env.link.set(socket);
            co_return Connected{{}, std::make_unique<TcpStream>(std::move(socket))};
        }
        // Known by its code, not its text: the same on both systems and in any language.
        if (ec == boost::asio::error::connection_refused) {
            co_return Connected{ec, nullptr};
        }
        diag::log("Timeout error");
        diag::consoleCause(connectCauseLine(env.deviceAddress, ec));
        co_await diag::sleepWithParams(
            static_cast<std::int32_t>(env.timings.pauseAfterFailedConnect.count()), "m");
        if (watch.GetElapsed() >= limitNanos) {
            co_return Connected{bridge::errc::connectionTimeout, nullptr};
        }
    }
}

std::string connectCauseLine(const std::string& address, const boost::system::error_code& ec) {
    std::string line = "Cannot connect to " + address + ": " + ec.message();
    // Only a port that is not a TCP port number gets this error before any connect.
    if (ec == boost::asio::error::invalid_argument) {
        line += " (the port must be a number from 0 to 65535)";
    }
    return line;
}

boost::asio::awaitable<std::optional<std::string>> readTcpAnswer(TcpStream& stream,
                                                                 const TcpTimings& timings,
                                                                 diag::StopWatch& watch) {
    co_await diag::sleepWithParams(link::handshake::pauseMillis(timings.pauseBeforeRead), "m");
    diag::resetTimer(watch);
    if (auto ec = stream.setReadDeadline(std::chrono::steady_clock::now() + timings.readDeadline)) {
        diag::log("Error:", ec);
    }
    auto answer = co_await link::handshake::readAnswer(
        stream,
        link::handshake::AnswerReading{timings.answerLimit, timings.pauseAfterFailedRead, false},
        watch);
    co_return answer;
}

}  // namespace morva::link::eth
