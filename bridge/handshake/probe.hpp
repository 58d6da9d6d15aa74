#pragma once
// The device probe: one "PingDevice" exchange proving that a terminal answers.

#include "bridge/handshake/stream.hpp"
#include "bridge/handshake/tcp_env.hpp"
#include "bridge/handshake/timings.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace handshake {

// Connects to the device address (retrying until the connect time limit, in seconds; the
// timings' limit, 15 s, when none is given) and makes the exchange. True when the terminal
// accepted the probe, or at once after connecting while env.reconnecting is set. Ends the
// process ("Device detection error: %v") when the connect is refused or the limit passes.
boost::asio::awaitable<bool> connectionProbe(
    const TcpEnv& env, std::optional<std::int32_t> connectLimitSeconds = std::nullopt);

// Opens the named port and makes the exchange. False when the port cannot be opened or the
// answer is missing or not accepted.
boost::asio::awaitable<bool> comPortProbe(std::string portName, PortOpener& opener,
                                          SerialTimings timings = {});

}  // namespace handshake
