#pragma once
// The terminal message queue: a rendezvous between the link reader and the forwarder.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>
#include <string>
#include <vector>

namespace morva::bridge {

// Each item is the messages one read of the terminal completed, in order, so that the
// forwarder can send them together. Capacity 0: a send completes only when the forwarder
// takes them, so a stalled ECR holds up reading from the terminal instead of piling messages
// up.
using TerminalQueue =
    boost::asio::experimental::channel<void(boost::system::error_code, std::vector<std::string>)>;

}  // namespace morva::bridge
