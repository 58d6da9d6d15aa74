#pragma once
// Where an echo goes: the host resolved, and of its addresses the first IPv4 one, else the
// first. Shared by both systems' echo implementations.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/system/error_code.hpp>
#include <string>
#include <utility>

namespace platform {

// An error when the name does not resolve or has no address (host_not_found); the endpoint
// is then empty.
boost::asio::awaitable<std::pair<boost::system::error_code, boost::asio::ip::icmp::endpoint>>
resolveEchoTarget(std::string host);

}  // namespace platform
