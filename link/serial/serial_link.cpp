#include "link/serial/serial_link.hpp"

#include "link/common/trace_written.hpp"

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
#include <span>
#include <utility>
#include <vector>

namespace morva::link::serial {

using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t readBufferSize = 1024;
constexpr std::string_view openedLine = "COM port opened for listening data...";

// The open port as the outbox's writer sees it: each write whole, or its failure.
class PortConnection final : public link::OutboxConnection {
  public:
    explicit PortConnection(std::shared_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

    asio::awaitable<std::pair<error_code, std::size_t>> write(
        std::span<const asio::const_buffer> buffers) override {
        std::size_t written = 0;
        for (const asio::const_buffer& buffer : buffers) {
            if (error_code ec = co_await port_->write(buffer)) {
                co_return std::pair{ec, written};
            }
            written += buffer.size();
        }
        co_return std::pair{error_code{}, written};
    }
    asio::awaitable<error_code> waitWritable() override { co_return error_code{}; }
    void close() override { (void)port_->close(); }

  private:
    std::shared_ptr<platform::SerialPort> port_;
};

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

SerialLink::SerialLink(asio::any_io_executor executor, const SerialPortSettings& settings,
                       bridge::TerminalSink& sink, const diag::Tracer& tracer,
                       status::BridgeStatus& status, SerialLinkTimings timings)
    : executor_(executor),
      settings_(settings),
      sink_(sink),
      tracer_(tracer),
      status_(status),
      timings_(timings),
      outbox_(executor, link::OutboxSettings{.gather = 1}) {}

namespace {
// This program logs every failure of the trace file.
void reportTraceFaults(const diag::TraceFaults& faults) {
    for (const error_code& ec : {faults.open, faults.write, faults.close}) {
        if (ec) {
            diag::log("Error:", ec);
        }
    }
}
}  // namespace

void SerialLink::traceBytes(std::string_view bytes) const {
    // Appended on the log's writer thread, so that the io thread never waits for the disk.
    // While debug is off (the usual case) nothing is built for it.
    if (tracer_.debug().isOn()) {
        tracer_.traceInOrder(bytes, reportTraceFaults);
    }
}

void SerialLink::opened(std::shared_ptr<platform::SerialPort> port) {
    diag::log(openedLine);
    port_ = std::move(port);
    portGeneration_ = outbox_.attach(std::make_shared<PortConnection>(port_));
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
            std::vector<std::string> messages;
            while (auto message = link::nextMessageOf(framer, status_.counters)) {
                // The record holds the message as the forwarder passes it on, without its
                // 0x00.
                if (tracer_.debug().isOn()) {
                    co_await link::traceWritten(executor_, tracer_, *message, reportTraceFaults);
                }
                messages.push_back(std::move(*message));
            }
            if (!messages.empty()) {
                // Read on once the forwarder has passed them on.
                co_await sink_.forward(std::move(messages));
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
    outbox_.detach(portGeneration_);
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
    link::Outbox::Slot slot;
    if (outbox_.full(frame.size())) {
        diag::console(link::queueFullLine());
        ec = bridge::errc::writeError;
    } else {
        slot = outbox_.reserve(std::move(frame));
        // The deadline bounds the wait for its turn; a write under way is waited for.
        Clock::time_point deadline = started + timings_.turnDeadline;
        slot.ready();
        slot.expireAt(deadline);
        link::SlotEvent event;
        do {
            event = co_await slot.wait(deadline);
            if (event == link::SlotEvent::deadline && !slot.withdraw()) {
                deadline = Clock::time_point::max();
                event = link::SlotEvent::connected;
            }
        } while (event == link::SlotEvent::connected);
        switch (event) {
            case link::SlotEvent::written:
                break;
            case link::SlotEvent::writeFailed:
                ec = slot.failure();
                break;
            case link::SlotEvent::noConnection:
                ec = bridge::errc::portNotOpen;
                break;
            default:
                ec = asio::error::timed_out;
                break;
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
    traceBytes(slot.frame());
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
