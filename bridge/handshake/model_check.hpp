#pragma once
// Terminal identification: the "identify" exchange that logs the terminal's vendor and model.

#include "bridge/handshake/answer.hpp"
#include "bridge/handshake/stream.hpp"
#include "bridge/handshake/tcp_env.hpp"
#include "bridge/handshake/timings.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace handshake {

// morva-json-eth: on a connection of its own to the device address (the reconnecting flag
// is not consulted). Returns after "Vendor: ...,  model: ..."; the failure ("Identify
// error: ...") on a refused or timed-out connect, a failed write, a missing or unreadable
// answer and a negative one.
boost::asio::awaitable<Identity> ModelCheck(const TcpEnv& env);

// morva-json-usb: on the named port, opened anew. Fails as above, and with "port.Open: %v"
// when the port cannot be opened.
boost::asio::awaitable<Identity> ModelCheck(std::string portName, PortOpener& opener,
                                            SerialTimings timings = {});

}  // namespace handshake
