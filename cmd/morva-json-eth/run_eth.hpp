#pragma once
// The start-up sequence of morva-json-eth.

#include "cmd/common/shared_state.hpp"
#include "cmd/morva-json-eth/options.hpp"
#include "front/server.hpp"
#include "link/eth/eth_link.hpp"

#include <boost/asio/awaitable.hpp>

namespace morva::cmd::eth {

// DetectDevice, ModelCheck, the link's loop, then the forwarder and the HTTP server. The
// only place, with the link's loop it starts, that turns a failure into the fatal line.
// Returns only by ending the process.
boost::asio::awaitable<void> run(cmd::SharedState& state, link::eth::EthLink& link,
                                 front::FrontContext& front, const EthOptions& options);

}  // namespace morva::cmd::eth
