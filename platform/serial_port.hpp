#pragma once
// A serial port opened by its COM name, with the line settings the terminal speaks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace morva::platform {

// The device a COM name opens: \\.\COM5 on Windows, $MORVA_COM_DIR/COM5 (default /dev) on
// POSIX.
std::string serialPortPath(const std::string& name);
// The group whose members may open that device (POSIX: the group owning the device file, when
// it may read and write the file and is not root's group); nothing where there is no such
// group, the platform has none, or the file is not there.
std::string serialPortGroup(const std::string& name);

class SerialPort {
  public:
    explicit SerialPort(boost::asio::any_io_executor executor);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // "COM5": on Windows \\.\COM5; on POSIX the file COM5 in $MORVA_COM_DIR (default /dev).
    // 115200 baud, 8 data bits, 1 stop bit, no parity, no flow control, raw; DTR up, RTS low.
    boost::system::error_code open(const std::string& name);

    // Returns as soon as buffer is full or the line has been silent for more than 1 ms after
    // at least one byte; otherwise no bytes and no error after about 1 ms per byte plus 1 ms.
    boost::asio::awaitable<std::pair<boost::system::error_code, std::size_t>> read(
        boost::asio::mutable_buffer buffer);

    // Writes the whole buffer; concurrent writes go out one after another, never interleaved.
    boost::asio::awaitable<boost::system::error_code> write(boost::asio::const_buffer buffer);

    boost::system::error_code close();
    bool isOpen() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace morva::platform
