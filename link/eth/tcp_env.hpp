#pragma once
// What the TCP handshakes and connect attempts of morva-json-eth read from the Ethernet
// link (EthLink::tcpEnv): its device address, reconnecting flag and last connection.

#include "link/eth/link_handle.hpp"
#include "link/eth/tcp_connect.hpp"
#include "link/eth/tcp_timings.hpp"

#include <atomic>
#include <string>

namespace morva::link::eth {

struct TcpEnv {
    // IP address, a colon and the TCP port, as DetectDevice built it.
    std::string deviceAddress;
    // Set by reconnect while the link is re-established; the probe then only connects.
    const std::atomic<bool>& reconnecting;
    // Every connect attempt stores its socket here.
    TcpLinkHandle& link;
    // Nothing: the real connector.
    TcpConnector* connector = nullptr;
    TcpTimings timings{};
};

}  // namespace morva::link::eth
