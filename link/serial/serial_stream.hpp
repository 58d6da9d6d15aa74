#pragma once
// The platform serial port as the handshakes' stream, and the opener they use to get one.

#include "link/handshake/stream.hpp"
#include "platform/serial_port.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

namespace morva::link::serial {

class SerialStream final : public link::handshake::Stream {
  public:
    explicit SerialStream(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}

    boost::asio::awaitable<boost::system::error_code> write(
        boost::asio::const_buffer buffer) override;
    boost::asio::awaitable<link::handshake::ReadResult> read(
        boost::asio::mutable_buffer buffer) override;
    using Stream::close;
    boost::system::error_code close() override;

  private:
    std::unique_ptr<platform::SerialPort> port_;
};

// Opens ports with the terminal's line settings on the given executor.
class SerialPortOpener final : public link::handshake::PortOpener {
  public:
    explicit SerialPortOpener(boost::asio::any_io_executor executor)
        : executor_(std::move(executor)) {}

    std::unique_ptr<link::handshake::Stream> open(const std::string& portName,
                                                  boost::system::error_code& ec) override;
    // The device path tried and, for a permission error, the group to join.
    std::string openFailureCause(const std::string& portName,
                                 const boost::system::error_code& ec) override;

  private:
    boost::asio::any_io_executor executor_;
};

}  // namespace morva::link::serial
