#pragma once
// The device probe over TCP: connect to the device address, then one "PingDevice" exchange.

#include "bridge/diag/fatal_line.hpp"
#include "link/eth/tcp_env.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>

namespace morva::link::eth {

struct ProbeOutcome {
    // The terminal accepted the probe, or (reconnecting) the connection stands.
    bool confirmed = false;
    // "Device detection error: <error>": the connect was refused or the limit passed.
    diag::FatalLine fatal;
};

// Connects to the device address (retrying until the connect time limit; the timings'
// limit, 15 s, when none is given) and makes the exchange. Confirmed when the terminal
// accepted the probe, or at once after connecting while env.reconnecting is set.
boost::asio::awaitable<ProbeOutcome> connectionProbe(
    const TcpEnv& env, std::optional<std::chrono::seconds> connectLimit = std::nullopt);

}  // namespace morva::link::eth
