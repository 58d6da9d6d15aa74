#pragma once
// This machine's own IP addresses, for the local server certificate.

#include <boost/asio/ip/address.hpp>
#include <vector>

namespace morva::platform {

// The addresses of the network interfaces that are up, loopback ones left out; empty when
// the system does not tell.
std::vector<boost::asio::ip::address> localAddresses();

}  // namespace morva::platform
