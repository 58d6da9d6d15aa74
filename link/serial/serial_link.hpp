#pragma once
// The serial terminal link once the port is chosen, one object that owns the open port: the
// reader that turns the port's byte stream into terminal messages (and reopens a port that
// went away), the write path for request frames, and the exit step's close.

#include "bridge/diag/fatal_line.hpp"
#include "bridge/diag/trace.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/process/terminal_sink.hpp"
#include "bridge/status/bridge_status.hpp"
#include "link/common/outbox.hpp"
#include "link/serial/port_settings.hpp"
#include "platform/serial_port.hpp"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace morva::link::serial {

struct SerialLinkTimings {
    // After a failed read, before the port is closed and opened again.
    std::chrono::milliseconds pauseAfterFailedRead = std::chrono::seconds(1);
    // Between attempts to open it again while it is away.
    std::chrono::milliseconds reopenInterval = std::chrono::seconds(1);
    // Longest wait of a frame for its turn on the port.
    std::chrono::milliseconds turnDeadline = std::chrono::seconds(5);
};

class SerialLink final : public bridge::FrameWriter {
  public:
    SerialLink(boost::asio::any_io_executor executor, const SerialPortSettings& settings,
               bridge::TerminalSink& sink, const diag::Tracer& tracer, status::BridgeStatus& status,
               SerialLinkTimings timings = {});

    // The link reader task: opens the selected port (the failure "port.Open: <error>" is
    // returned), logs "COM port opened for listening data...", then reads up to 1024 bytes
    // at a time, traces every 0x00-terminated message without its 0x00 and hands it to
    // the forwarder (the sink). A failed read logs "port.Read: <error>"; the port is then closed
    // after a pause and opened again once a second (each failed attempt one more "port.Read:
    // <error>") until it is back. Returns nothing after close().
    boost::asio::awaitable<diag::FatalLine> Listener();

    // One whole frame, with its 0x00, in one write on the open port, in the order of the
    // calls. A failure (no open port: bridge::errc::portNotOpen; no turn within its deadline:
    // timed out; too many frames waiting: "write error") logs "port.Write: <error>" and is
    // returned; a success traces the frame.
    boost::asio::awaitable<boost::system::error_code> writeData(std::string frame);

    boost::asio::awaitable<boost::system::error_code> write(std::string frame) override {
        return writeData(std::move(frame));
    }

    boost::asio::awaitable<void> waitForRoom() override { return outbox_.waitForRoom(); }
    bool mustWaitForRoom() const override { return outbox_.mustWaitForRoom(); }

    // The exit step: closes the port if one is open and ends the reader quietly; an error
    // for the caller to log.
    boost::system::error_code close();

    // Never set: a serial link refuses no request for being re-established.
    const std::atomic<bool>& reconnecting() const { return reconnecting_; }
    // For tests: true while the reader has the port open.
    bool portOpenForTest() const { return port_ != nullptr; }
    // For tests: the open port, to make it fail.
    platform::SerialPort* openPortForTest() const { return port_.get(); }

  private:
    boost::asio::awaitable<std::shared_ptr<platform::SerialPort>> reopen(
        std::shared_ptr<platform::SerialPort> failed);
    void traceBytes(std::string_view bytes) const;
    void opened(std::shared_ptr<platform::SerialPort> port);

    boost::asio::any_io_executor executor_;
    const SerialPortSettings& settings_;
    bridge::TerminalSink& sink_;
    const diag::Tracer& tracer_;
    status::BridgeStatus& status_;
    SerialLinkTimings timings_;
    // Empty until the reader has opened the port, and again while it is away after a
    // failure. A write keeps its own reference for the time it writes.
    std::shared_ptr<platform::SerialPort> port_;
    std::atomic<bool> reconnecting_{false};
    bool closed_ = false;
    // The frames in arrival order and the one writer that writes them on the open port, one
    // frame a write; no frame waits for a port that is away.
    link::Outbox outbox_;
    std::uint64_t portGeneration_ = 0;
};

}  // namespace morva::link::serial
