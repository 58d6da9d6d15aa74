#pragma once
// Terminal identification on a serial port: the "identify" exchange that logs the terminal's
// vendor and model. The TCP one is the Ethernet link's (link/eth/tcp_identify.hpp).

#include "link/handshake/answer.hpp"
#include "link/handshake/stream.hpp"
#include "link/handshake/timings.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace morva::link::handshake {

// morva-json-usb: on the named port, opened anew. Fails as above, and with "port.Open: <error>"
// when the port cannot be opened.
boost::asio::awaitable<Identity> ModelCheck(std::string portName, PortOpener& opener,
                                            SerialTimings timings = {});

}  // namespace morva::link::handshake
