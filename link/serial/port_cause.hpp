#pragma once
// Why a serial port could not be opened, in words a user can act on.

#include <boost/system/error_code.hpp>
#include <string>

namespace morva::link::serial {

// The port is there but not for this process: no right to it, or another program holds it.
// Anything else (not there at all, or a device that is no port) the search passes over.
bool isRefusedPort(const boost::system::error_code& ec);

// "Port COM7 (/dev/COM7): <error>", and for a permission error with a group the way to join
// it.
std::string portCauseLine(const std::string& portName, const std::string& path,
                          const boost::system::error_code& ec, const std::string& group);

}  // namespace morva::link::serial
