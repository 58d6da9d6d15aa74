#pragma once
// BuffHandler: passes every terminal message to the current ECR session.

#include "bridge/process/terminal_queue.hpp"
#include "bridge/status/bridge_status.hpp"
#include "front/current_session.hpp"
#include "front/held_answers.hpp"

#include <boost/asio/awaitable.hpp>

namespace morva::front {

// Takes each message off the queue (each link reader has traced it already) and sends it
// unchanged as one text message. A failed send is logged and the message dropped, or, when
// `held` is given (-hold-answers), kept there for the next session; while messages are kept,
// a newer one goes out only after them. Returns only when the queue is closed or the task is
// cancelled. Each message sent counts in status->counters, when given.
boost::asio::awaitable<void> BuffHandler(bridge::TerminalQueue& queue, CurrentSession& session,
                                         status::BridgeStatus* status = nullptr,
                                         HeldAnswers* held = nullptr);

}  // namespace morva::front
