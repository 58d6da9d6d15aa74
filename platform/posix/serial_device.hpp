#pragma once
// A POSIX serial port is the tty's descriptor: reads poll it with their own time-outs, as a
// Windows port's communication time-outs would.

#include <boost/asio/posix/stream_descriptor.hpp>

namespace morva::platform {

using SerialDevice = boost::asio::posix::stream_descriptor;

}  // namespace morva::platform
