#pragma once
// Inside platform_icmp: echoOnce (icmp_target.cpp, the same on every system) resolves the
// host and picks the target; each system sends the echo to it its own way (posix/, win/).

#include "platform/icmp_echo.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <chrono>

namespace platform {

// One echo to an address, as echoOnce promises; prepareError stays clear.
boost::asio::awaitable<EchoResult> echoToTarget(boost::asio::ip::icmp::endpoint target,
                                                std::chrono::milliseconds timeout);

}  // namespace platform
