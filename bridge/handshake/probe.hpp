#pragma once
// The device probe: one "PingDevice" exchange proving that a terminal answers.

#include "bridge/diag/fatal_line.hpp"
#include "bridge/handshake/stream.hpp"
#include "bridge/handshake/tcp_env.hpp"
#include "bridge/handshake/timings.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace handshake {

struct ProbeOutcome {
    // The terminal accepted the probe, or (reconnecting) the connection stands.
    bool confirmed = false;
    // "Device detection error: %v": the connect was refused or the limit passed.
    diag::FatalLine fatal;
};

// Connects to the device address (retrying until the connect time limit; the timings'
// limit, 15 s, when none is given) and makes the exchange. Confirmed when the terminal
// accepted the probe, or at once after connecting while env.reconnecting is set.
boost::asio::awaitable<ProbeOutcome> connectionProbe(
    const TcpEnv& env, std::optional<std::chrono::seconds> connectLimit = std::nullopt);

// Opens the named port and makes the exchange. False when the port cannot be opened or the
// answer is missing or not accepted.
boost::asio::awaitable<bool> comPortProbe(std::string portName, PortOpener& opener,
                                          SerialTimings timings = {});

}  // namespace handshake
