#pragma once
// The end of both start-up sequences: the forwarder and the HTTP server.

#include "bridge/front/server.hpp"
#include "cmd/common/shared_state.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace cmd {

// Starts BuffHandler, logs "Socket waiting connection on * : <port>" and serves HTTP on the
// port. Serving ends only by failure, which is logged and ends the process with status 1.
boost::asio::awaitable<void> serveFront(SharedState& state, front::FrontContext& front,
                                        std::string port);

}  // namespace cmd
