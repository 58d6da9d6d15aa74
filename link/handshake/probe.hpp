#pragma once
// The serial device probe: one "PingDevice" exchange proving that a terminal answers on a
// port. The TCP probe is the Ethernet link's (link/eth/tcp_probe.hpp).

#include "link/handshake/stream.hpp"
#include "link/handshake/timings.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace morva::link::handshake {

// Opens the named port and makes the exchange. False when the port cannot be opened or the
// answer is missing or not accepted.
boost::asio::awaitable<bool> comPortProbe(std::string portName, PortOpener& opener,
                                          SerialTimings timings = {});

}  // namespace morva::link::handshake
