#pragma once
// A Windows serial port is Asio's serial_port: overlapped I/O on the io_context's
// completion port, with the communication time-outs set at open.

#include <boost/asio/serial_port.hpp>

namespace morva::platform {

using SerialDevice = boost::asio::serial_port;

}  // namespace morva::platform
