// The part of the serial port both systems share: an open device is written under one lock
// and closed the same way; opening and reading are the system's own.

#include "platform/serial_port.hpp"

#include "platform/serial_port_impl.hpp"
#include "util/locked_write.hpp"

namespace morva::platform {

using boost::system::error_code;

SerialPort::SerialPort(boost::asio::any_io_executor executor)
    : impl_(std::make_unique<Impl>(std::move(executor))) {}

SerialPort::~SerialPort() {
    (void)close();
}

boost::asio::awaitable<error_code> SerialPort::write(boost::asio::const_buffer buffer) {
    co_return co_await util::lockedWrite(impl_->writeLock, impl_->device, buffer);
}

error_code SerialPort::close() {
    if (!impl_->device.is_open()) {
        return {};
    }
    // Pending reads and writes end with operation_aborted; on POSIX, closing the descriptor
    // also drops the advisory lock taken at open.
    error_code ec;
    impl_->device.close(ec);
    return ec;
}

bool SerialPort::isOpen() const {
    return impl_->device.is_open();
}

}  // namespace morva::platform
