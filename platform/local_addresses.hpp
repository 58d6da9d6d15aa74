#pragma once
// This machine's own IP addresses, for the local server certificate.

#include <boost/asio/ip/address.hpp>
#include <vector>

namespace morva::platform {

// The addresses of the network interfaces that are up, loopback ones left out; empty when
// the system does not tell.
std::vector<boost::asio::ip::address> localAddresses();

// Adds one interface address to `found` unless it is a loopback one, an IPv6 link-local one
// (it needs its interface to be reached: no name for a browser) or there already.
inline void keepLocalAddress(std::vector<boost::asio::ip::address>& found,
                             const boost::asio::ip::address& address) {
    if (address.is_loopback() || (address.is_v6() && address.to_v6().is_link_local())) {
        return;
    }
    for (const auto& known : found) {
        if (known == address) {
            return;
        }
    }
    found.push_back(address);
}

}  // namespace morva::platform
