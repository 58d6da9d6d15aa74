/*
 * Moves messages from the terminal queue to the current session, one at a time, until a receive
 * fails. A failed send is logged and its message is not retried, so the loop outlives a broken
 * session.
 */
#include "bridge/front/buff_handler.hpp"

#include "bridge/diag/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace front {

boost::asio::awaitable<void> BuffHandler(bridge::TerminalQueue& queue, CurrentSession& session,
                                         status::BridgeStatus* status) {
    for (;;) {
        auto [ec, message] =
            co_await queue.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) {
            co_return;
        }
        if (auto failed = co_await session.send(std::move(message))) {
            diag::log("Error in BuffHandler: ", failed);
        } else if (status != nullptr) {
            // Counts only sends that returned no error.
            ++status->counters.messagesForwarded;
        }
    }
}

}  // namespace front
