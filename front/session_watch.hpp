#pragma once
// The idle watch of an ECR session: a ping once nothing has come from the ECR for a while,
// and the end of the session when still nothing (no pong, no frame) comes, so that a frozen
// till or a pulled cable does not hold the session for ever. A live ECR answers the ping.

#include "front/limits.hpp"
#include "front/session_connection.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace morva::front {

// Runs until the connection ends; ends it itself (endSilent) after pingAfter + silentEnd of
// silence. Pings go out on a task of their own, so a write blocked by an ECR that does not
// read holds up neither the watch nor its end.
boost::asio::awaitable<void> watchSession(std::shared_ptr<SessionConnection> connection,
                                          FrontLimits limits);

}  // namespace morva::front
