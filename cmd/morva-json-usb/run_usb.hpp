#pragma once
// The start-up sequence of morva-json-usb.

#include "cmd/common/shared_state.hpp"
#include "front/server.hpp"
#include "link/handshake/stream.hpp"
#include "link/serial/detect_device.hpp"
#include "link/serial/serial_link.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace morva::cmd::usb {

// What the serial program keeps besides the shared state.
struct SerialState {
    link::serial::SerialPortSettings settings;
    link::serial::SerialDiscovery discovery;
};

// DetectDevice from the command line words, ModelCheck on the chosen port, the link reader,
// then the forwarder and the HTTP server on port 3000. The only place, with the reader it
// starts, that turns a failure into the fatal line. Returns only by ending the process.
boost::asio::awaitable<void> run(cmd::SharedState& state, SerialState& serialState,
                                 link::serial::SerialLink& link,
                                 link::handshake::PortOpener& opener, front::FrontContext& front,
                                 std::vector<std::string> words);

}  // namespace morva::cmd::usb
