#include "front/buff_handler.hpp"

#include "bridge/diag/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::front {

boost::asio::awaitable<void> BuffHandler(bridge::TerminalQueue& queue, CurrentSession& session,
                                         status::BridgeStatus* status) {
    for (;;) {
        auto [ec, message] =
            co_await queue.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
        if (ec) {
            session.holdBack(false);
            co_return;
        }
        // The link's reader offers the next message of the same read in this turn. While one
        // follows, this one waits in the kernel, and the last of the run sends them all: one
        // segment and one wake-up of the ECR for a burst of terminal messages.
        co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                   boost::asio::use_awaitable);
        const bool more = queue.ready();
        if (more) {
            session.holdBack(true);
        }
        auto failed = co_await session.send(std::move(message));
        if (!more) {
            session.holdBack(false);
        }
        if (failed) {
            diag::log("Error in BuffHandler: ", failed);
        } else if (status != nullptr) {
            ++status->counters.messagesForwarded;
        }
    }
}

}  // namespace morva::front
