#pragma once
// The end of both start-up sequences: the forwarder and the HTTP server.

#include "cmd/common/common_options.hpp"
#include "cmd/common/shared_state.hpp"
#include "front/server.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace morva::cmd {

// Hands the common options to the front (bind address, allowed host names and origins, the
// access key) and the front the program's status record. -version prints the version line
// instead: exit status 0. A key file that will not do is logged: exit status 1.
std::optional<int> takeCommonOptions(const CommonOptions& options, SharedState& state,
                                     front::FrontContext& front);

// Starts BuffHandler, logs "Socket waiting connection on * : <port>" (the bind address in
// place of "*" when one is given) and serves HTTP on the port. Serving ends only by failure,
// which is logged and ends the process with status 1.
boost::asio::awaitable<void> serveFront(SharedState& state, front::FrontContext& front,
                                        std::string port);

}  // namespace morva::cmd
