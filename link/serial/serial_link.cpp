#include "link/serial/serial_link.hpp"

#include "bridge/diag/check_close.hpp"
#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/records/framer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace serial {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

constexpr std::size_t readBufferSize = 1024;
constexpr std::string_view openedLine = "COM port opened for listening data...";

// The form diag::checkClose takes.
struct ClosablePort {
    platform::SerialPort& port;
    void close(error_code& ec) { ec = port.close(); }
};

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

SerialLink::SerialLink(asio::any_io_executor executor, const SerialPortSettings& settings,
                       bridge::TerminalQueue& queue, const diag::Tracer& tracer,
                       SerialLinkTimings timings)
    : executor_(std::move(executor)),
      settings_(settings),
      queue_(queue),
      tracer_(tracer),
      timings_(timings) {}

asio::awaitable<void> SerialLink::Listener() {
    auto port = std::make_shared<platform::SerialPort>(executor_);
    if (error_code ec = port->open(settings_.portName)) {
        diag::fatal("port.Open:", ec);
    }
    diag::log(openedLine);
    handle_.store(port);

    records::Framer framer;
    std::string buffer(readBufferSize, '\0');
    for (;;) {
        auto [ec, n] = co_await port->read(asio::buffer(buffer));
        if (closed_) {
            // The exit step closed the link under this read.
            co_return;
        }
        const bool failed = ec && ec != asio::error::eof;
        if (failed) {
            diag::log("port.Read:", ec);
        }
        // Bytes that came with a failure count too.
        if (n > 0) {
            framer.append(std::string_view(buffer.data(), n));
            while (auto message = framer.next()) {
                // A rendezvous: the forwarder owns the message once it has taken it.
                co_await queue_.async_send(error_code{}, std::move(*message),
                                           asio::as_tuple(asio::use_awaitable));
            }
        }
        if (failed) {
            port = co_await reopen(std::move(port));
            if (!port) {
                co_return;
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
    handle_.store(nullptr);
    co_await pause(timings_.pauseAfterFailedRead);
    ClosablePort closable{*failed};
    diag::checkClose(closable);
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
        diag::log(openedLine);
        handle_.store(port);
        co_return port;
    }
}

asio::awaitable<error_code> SerialLink::writeData(std::string frame) {
    // Loaded once: a port replaced while this write runs is kept alive by this reference.
    std::shared_ptr<platform::SerialPort> port = handle_.load();
    error_code ec = diag::errc::portNotOpen;
    if (port) {
        ec = co_await port->write(asio::buffer(frame));
    }
    if (ec) {
        diag::log("port.Write:", ec);
        co_return ec;
    }
    tracer_.trace(frame);
    co_return error_code{};
}

error_code SerialLink::close() {
    closed_ = true;
    auto port = handle_.load();
    if (!port) {
        return {};
    }
    return port->close();
}

}  // namespace serial
