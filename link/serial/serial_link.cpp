#include "link/serial/serial_link.hpp"

#include "bridge/diag/check_close.hpp"
#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/records/framer.hpp"
#include "link/common/noise.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::link::serial {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t readBufferSize = 1024;
constexpr std::string_view openedLine = "COM port opened for listening data...";

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

SerialLink::SerialLink(asio::any_io_executor executor, const SerialPortSettings& settings,
                       bridge::TerminalQueue& queue, const diag::Tracer& tracer,
                       status::BridgeStatus& status, SerialLinkTimings timings)
    : executor_(executor),
      settings_(settings),
      queue_(queue),
      tracer_(tracer),
      status_(status),
      timings_(timings),
      turns_(executor) {}

void SerialLink::traceBytes(std::string_view bytes) const {
    // This program logs every failure of the trace file.
    auto faults = tracer_.trace(bytes);
    for (const error_code& ec : {faults.open, faults.write, faults.close}) {
        if (ec) {
            diag::log("Error:", ec);
        }
    }
}

void SerialLink::opened(std::shared_ptr<platform::SerialPort> port) {
    diag::log(openedLine);
    port_ = std::move(port);
    status_.link.address = settings_.portName;
    status_.link.enter(status::LinkState::up);
}

asio::awaitable<diag::FatalLine> SerialLink::Listener() {
    auto port = std::make_shared<platform::SerialPort>(executor_);
    if (error_code ec = port->open(settings_.portName)) {
        status_.link.enter(status::LinkState::down);
        status_.linkError(diag::fatalText("port.Open:", ec));
        co_return diag::fatalText("port.Open:", ec);
    }
    opened(port);

    records::Framer framer;
    std::string buffer(readBufferSize, '\0');
    for (;;) {
        auto [ec, n] = co_await port->read(asio::buffer(buffer));
        if (closed_) {
            // The exit step closed the link under this read.
            co_return std::nullopt;
        }
        const bool failed = ec && ec != asio::error::eof;
        if (failed) {
            diag::log("port.Read:", ec);
        }
        // Bytes that came with a failure count too.
        if (n > 0) {
            framer.append(std::string_view(buffer.data(), n));
            while (auto message = link::nextMessageOf(framer, status_.counters)) {
                // The record holds the message as the forwarder passes it on, without its
                // 0x00.
                traceBytes(*message);
                // A rendezvous: the forwarder owns the message once it has taken it.
                co_await queue_.async_send(error_code{}, std::move(*message),
                                           asio::as_tuple(asio::use_awaitable));
            }
        }
        if (failed) {
            ++status_.counters.linkLosses;
            status_.linkError(diag::fatalText("port.Read:", ec));
            port = co_await reopen(std::move(port));
            if (!port) {
                co_return std::nullopt;
            }
            // What came before the failure can never be completed; it must not become the
            // head of the next message.
            framer.clear();
        }
    }
}

asio::awaitable<std::shared_ptr<platform::SerialPort>> SerialLink::reopen(
    std::shared_ptr<platform::SerialPort> failed) {
    // From now on writes fail at once instead of going to a port that is gone.
    port_.reset();
    status_.link.enter(status::LinkState::down);
    co_await pause(timings_.pauseAfterFailedRead);
    diag::checkClose(*failed);
    failed.reset();
    for (;;) {
        if (closed_) {
            co_return nullptr;
        }
        auto port = std::make_shared<platform::SerialPort>(executor_);
        if (error_code ec = port->open(settings_.portName)) {
            // Still away: the read that could not be made.
            diag::log("port.Read:", ec);
            co_await pause(timings_.reopenInterval);
            continue;
        }
        ++status_.counters.reconnects;
        opened(port);
        co_return port;
    }
}

asio::awaitable<error_code> SerialLink::writeData(std::string frame) {
    const Clock::time_point started = Clock::now();
    error_code ec;
    if (turns_.full(frame.size())) {
        diag::console(link::queueFullLine());
        ec = bridge::errc::writeError;
    } else {
        link::WriteTurns::Turn turn(turns_, frame.size());
        if (!co_await turn.waitForTurn(started + timings_.turnDeadline)) {
            ec = asio::error::timed_out;
        } else if (auto port = port_) {
            // Held for the write: a port replaced meanwhile stays alive until it returns.
            ec = co_await port->write(asio::buffer(frame));
        } else {
            ec = bridge::errc::portNotOpen;
        }
    }
    status_.writeTime.observe(Clock::now() - started);
    if (ec) {
        diag::log("port.Write:", ec);
        ++status_.counters.writeFailures;
        status_.linkError(diag::fatalText("port.Write:", ec));
        co_return ec;
    }
    ++status_.counters.framesWritten;
    traceBytes(frame);
    co_return error_code{};
}

error_code SerialLink::close() {
    closed_ = true;
    if (!port_) {
        return {};
    }
    return port_->close();
}

}  // namespace morva::link::serial
