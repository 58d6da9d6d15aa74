#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "link/eth/eth_link.hpp"
#include "util/net.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <optional>

namespace morva::link::eth {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;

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
    if (outbox_.full(frame.size())) {
        diag::console(link::queueFullLine());
        co_return finishWrite(frame, 0, bridge::errc::writeError, started);
    }
    // The place in the outbox is taken on arrival, before the echo: the echoes may answer in
    // any order, the frames still go out in the order they came.
    link::Outbox::Slot slot = outbox_.reserve(std::move(frame));

    const bool closed = co_await connIsClosed();
    if (closed) {
        slot.refuse();
        error_code closeError;
        if (connection_) {
            connection_->close(closeError);
        }
        error_code result = closeError ? closeError : error_code(bridge::errc::disconnection);
        ++status_.counters.writeFailures;
        status_.linkError(result.message());
        co_return result;
    }
    // The first attempt counts from here: the write that ready() may start at once is in it.
    Clock::time_point attemptEnd = std::min(Clock::now() + timings_.writeDeadline, end);
    slot.expireAt(attemptEnd);
    slot.ready();

    // The outbox's writer writes the frame; this request waits for it attempt by attempt, as
    // the log tells: each attempt that passes its deadline, or whose write failed, is one
    // "Error in WriteEth()" line, and the series ends at the write time-out.
    error_code result;
    std::optional<asio::steady_timer> pause;
    for (bool first = true;; first = false) {
        if (!first) {
            attemptEnd = std::min(Clock::now() + timings_.writeDeadline, end);
            // No write of it starts once the attempt is over: what the log says of an attempt
            // holds.
            slot.expireAt(attemptEnd);
            slot.ready();
        }
        const link::SlotEvent event = co_await slot.wait(attemptEnd);
        if (event == link::SlotEvent::written) {
            break;
        }
        if (event == link::SlotEvent::connected) {
            continue;
        }
        const bool down = !outbox_.connected();
        if (event == link::SlotEvent::deadline && down && Clock::now() < end) {
            // Waiting for the next connection is no attempt.
            continue;
        }
        if (event == link::SlotEvent::noConnection ||
            (event == link::SlotEvent::deadline && down && slot.withdraw())) {
            diag::log("TCP write:", error_code(bridge::errc::connectionTimeout));
            result = bridge::errc::writeError;
            break;
        }
        const error_code ec = event == link::SlotEvent::writeFailed
                                  ? slot.failure()
                                  : error_code(asio::error::timed_out);
        diag::log("Error in WriteEth(): ", ec);
        // Between two attempts the frame does not go out, and neither does any behind it.
        slot.hold();
        if (!pause) {
            pause.emplace(executor_);
        }
        pause->expires_after(timings_.retryPause);
        co_await pause->async_wait(asio::as_tuple(asio::use_awaitable));
        if (Clock::now() >= end && slot.withdraw()) {
            // A part already on the connection went with it (the reader reconnects), so that it
            // never heads the next frame.
            diag::log("TCP write:", error_code(bridge::errc::connectionTimeout));
            result = bridge::errc::writeError;
            break;
        }
    }
    co_return finishWrite(slot.frame(), slot.written(), result, started);
}

}  // namespace morva::link::eth
