#pragma once
// The terminal message queue: a rendezvous between the link reader and the forwarder.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace morva::bridge {

// Capacity 0: a send completes only when the forwarder takes the message, so a stalled ECR
// holds up reading from the terminal instead of piling messages up. The flag: another message
// of the same read follows at once, so the forwarder may wait for it and send both together.
using TerminalQueue =
    boost::asio::experimental::channel<void(boost::system::error_code, std::string, bool)>;

}  // namespace morva::bridge
