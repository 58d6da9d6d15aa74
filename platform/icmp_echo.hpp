#pragma once
// One ICMP echo to a host, for the link's reachability test.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <string>

namespace platform {

struct EchoResult {
    // Set when no echo client could be prepared for the host (the name does not resolve).
    boost::system::error_code prepareError;
    bool sent = false;
    bool answered = false;
};

// Sends one echo request and waits up to `timeout` for the reply that carries its own
// identifier and sequence number; replies to anybody else's echo are ignored.
boost::asio::awaitable<EchoResult> echoOnce(std::string host, std::chrono::milliseconds timeout);

}  // namespace platform
