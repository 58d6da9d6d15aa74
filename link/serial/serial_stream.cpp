#include "link/serial/serial_stream.hpp"

#include "link/serial/port_cause.hpp"
#include "util/net.hpp"

namespace morva::link::serial {

using boost::system::error_code;

asio::awaitable<error_code> SerialStream::write(asio::const_buffer buffer) {
    co_return co_await port_->write(buffer);
}

asio::awaitable<link::handshake::ReadResult> SerialStream::read(asio::mutable_buffer buffer) {
    auto [ec, n] = co_await port_->read(buffer);
    co_return link::handshake::ReadResult{ec, n};
}

error_code SerialStream::close() {
    return port_->close();
}

std::unique_ptr<link::handshake::Stream> SerialPortOpener::open(const std::string& portName,
                                                                error_code& ec) {
    auto port = std::make_unique<platform::SerialPort>(executor_);
    ec = port->open(portName);
    if (ec) {
        return nullptr;
    }
    return std::make_unique<SerialStream>(std::move(port));
}

std::string SerialPortOpener::openFailureCause(const std::string& portName, const error_code& ec) {
    const bool denied = ec == boost::system::errc::permission_denied;
    return portCauseLine(portName, platform::serialPortPath(portName), ec,
                         denied ? platform::serialPortGroup(portName) : std::string());
}

}  // namespace morva::link::serial
