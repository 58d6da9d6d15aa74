#pragma once
// BuffHandler: passes every terminal message to the current ECR session.

#include "bridge/process/terminal_queue.hpp"
#include "bridge/status/bridge_status.hpp"
#include "front/current_session.hpp"

#include <boost/asio/awaitable.hpp>

namespace morva::front {

// Takes each message off the queue (each link reader has traced it already) and sends it
// unchanged as one text message. A failed send is logged and the message dropped. Returns only when
// the queue is closed or the task is cancelled. Each message sent counts in status->counters, when
// given.
boost::asio::awaitable<void> BuffHandler(bridge::TerminalQueue& queue, CurrentSession& session,
                                         status::BridgeStatus* status = nullptr);

}  // namespace morva::front
