#pragma once
// What a SerialPort holds on either system. The system's own file opens and reads the
// device; platform/serial_port.cpp writes and closes it.

#include "platform/serial_port.hpp"
// posix/ or win/: the target's include path picks the system's device type.
#include "serial_device.hpp"
#include "util/async_lock.hpp"

#include <boost/asio/any_io_executor.hpp>

namespace morva::platform {

struct SerialPort::Impl {
    explicit Impl(boost::asio::any_io_executor ex) : executor(ex), device(ex), writeLock(ex) {}

    boost::asio::any_io_executor executor;
    SerialDevice device;
    // Held by one write for the whole buffer.
    util::AsyncLock writeLock;
};

}  // namespace morva::platform
