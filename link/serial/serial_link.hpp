#pragma once
// The serial terminal link once the port is chosen: the reader that turns the port's byte
// stream into terminal messages, and the write path for request frames.

#include "bridge/diag/trace.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/process/terminal_queue.hpp"
#include "link/serial/port_settings.hpp"
#include "link/serial/serial_link_handle.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <string>

namespace serial {

struct SerialLinkTimings {
    // After a failed read, before the port is closed and opened again.
    std::chrono::milliseconds pauseAfterFailedRead = std::chrono::seconds(1);
    // Between attempts to open it again while it is away.
    std::chrono::milliseconds reopenInterval = std::chrono::seconds(1);
};

class SerialLink final : public bridge::FrameWriter {
  public:
    SerialLink(boost::asio::any_io_executor executor, const SerialPortSettings& settings,
               bridge::TerminalQueue& queue, const diag::Tracer& tracer,
               SerialLinkTimings timings = {});

    // The link reader task: opens the selected port ("port.Open: %v" ends the process),
    // logs "COM port opened for listening data...", then reads up to 1024 bytes at a time
    // and hands every 0x00-terminated message, without its 0x00, to the queue. A failed
    // read logs "port.Read: %v"; the port is then closed after a pause and opened again
    // once a second (each failed attempt one more "port.Read: %v") until it is back.
    // Returns only after close().
    boost::asio::awaitable<void> Listener();

    // One whole frame, with its 0x00, in one write on the open port; frames of concurrent
    // callers never interleave. A failure (also no open port: diag::errc::portNotOpen)
    // logs "port.Write: %v" and is returned; a success traces the frame.
    boost::asio::awaitable<boost::system::error_code> writeData(std::string frame);

    boost::asio::awaitable<boost::system::error_code> write(std::string frame) override {
        return writeData(std::move(frame));
    }

    // The exit step: closes the port if one is open and ends the reader quietly; an error
    // for the caller to log.
    boost::system::error_code close();

    const SerialLinkHandle& handle() const { return handle_; }

  private:
    boost::asio::awaitable<std::shared_ptr<platform::SerialPort>> reopen(
        std::shared_ptr<platform::SerialPort> failed);

    boost::asio::any_io_executor executor_;
    const SerialPortSettings& settings_;
    bridge::TerminalQueue& queue_;
    const diag::Tracer& tracer_;
    SerialLinkTimings timings_;
    SerialLinkHandle handle_;
    bool closed_ = false;
};

}  // namespace serial
