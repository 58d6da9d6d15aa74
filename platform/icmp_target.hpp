#pragma once
// Inside platform_icmp: where an echo goes, found the same way on every system (icmp_target.cpp);
// each system keeps its echo client its own way (posix/, win/).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace morva::platform {

struct EchoTarget {
    boost::system::error_code error;
    boost::asio::ip::icmp::endpoint endpoint;
};

// A numeric address as it stands (no hop to the resolver's thread); a name through the
// resolver, its first IPv4 address, else its first.
boost::asio::awaitable<EchoTarget> resolveEchoTarget(std::string host);

}  // namespace morva::platform
