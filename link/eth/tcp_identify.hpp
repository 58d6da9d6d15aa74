#pragma once
// Terminal identification over TCP: the "identify" exchange on a connection of its own.

#include "link/eth/tcp_env.hpp"
#include "link/handshake/answer.hpp"

#include <boost/asio/awaitable.hpp>

namespace morva::link::eth {

// On a connection of its own to the device address (the reconnecting flag is not
// consulted). Returns after "Vendor: ...,  model: ..."; the failure ("Identify error: ...")
// on a refused or timed-out connect, a failed write, a missing or unreadable answer and a
// negative one.
boost::asio::awaitable<link::handshake::Identity> ModelCheck(const TcpEnv& env);

}  // namespace morva::link::eth
