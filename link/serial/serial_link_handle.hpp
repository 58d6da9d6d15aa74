#pragma once
// The reference to the serial link's open port.

#include "platform/serial_port.hpp"

#include <memory>

namespace serial {

// Empty until the link reader has opened the port, and again while it is away after a
// failure. The write path loads it afresh for every frame and the exit step closes it. All
// tasks run on one io_context thread, so a store or load is always whole.
class SerialLinkHandle {
  public:
    std::shared_ptr<platform::SerialPort> load() const { return port_; }
    void store(std::shared_ptr<platform::SerialPort> port) { port_ = std::move(port); }

  private:
    std::shared_ptr<platform::SerialPort> port_;
};

}  // namespace serial
