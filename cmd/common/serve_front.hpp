#pragma once
// The end of both start-up sequences: the terminal's identity, the link's loop, the
// forwarder and the HTTP server.

#include "bridge/diag/fatal_line.hpp"
#include "cmd/common/common_options.hpp"
#include "cmd/common/shared_state.hpp"
#include "front/server.hpp"
#include "link/handshake/answer.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

namespace morva::cmd {

// Hands the common options to the front (bind address, allowed host names and origins, the
// access key, the store of held terminal messages), and the front and the forwarder of terminal
// messages the program's status record and that store.
// -version prints the version line instead: exit status 0. A key file that will not do is
// logged: exit status 1.
std::optional<int> takeCommonOptions(const CommonOptions& options, SharedState& state,
                                     front::FrontContext& front);

// Logs "Socket waiting connection on * : <port>" (the bind address in
// place of "*" when one is given) and serves HTTP on the port. Serving ends only by failure,
// which is logged and ends the process with status 1. afterWaitingLine, when given, runs
// right after that line: checks whose findings must not come between the start-up lines.
boost::asio::awaitable<void> serveFront(SharedState& state, front::FrontContext& front,
                                        std::string port,
                                        std::function<void()> afterWaitingLine = {});

// What a failure to serve a port says for the service manager: the port is taken or not ours
// (portBusy), or its text or address cannot be served (badArguments).
diag::FatalKind servingFailureKind(const boost::system::error_code& ec);

// The link's loop, which returns only when the link is lost for good.
using LinkLoop = std::function<boost::asio::awaitable<diag::FatalLine>()>;

// After DetectDevice: a failed identification ends the process; otherwise the terminal's
// vendor and model go into the status record, the link's loop starts for the rest of the
// process (its failure ends the process too), and the front serves as serveFront does.
boost::asio::awaitable<void> serveIdentified(SharedState& state,
                                             const link::handshake::Identity& identity,
                                             LinkLoop linkLoop, front::FrontContext& front,
                                             std::string port,
                                             std::function<void()> afterWaitingLine = {});

}  // namespace morva::cmd
