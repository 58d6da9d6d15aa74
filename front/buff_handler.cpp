#include "front/buff_handler.hpp"

#include "bridge/diag/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::front {

namespace {

// One message when messages may be kept: under the turn, after the kept ones.
boost::asio::awaitable<boost::system::error_code> sendAfterHeld(HeldAnswers& held,
                                                                CurrentSession& session,
                                                                std::string& message) {
    auto [lockError, turn] = co_await held.turn().hold();
    if (lockError) {
        diag::log("Error in BuffHandler: ", lockError);
        co_return lockError;
    }
    boost::system::error_code failed;
    if (!held.empty()) {
        failed = co_await held.deliver(session);
    }
    if (!failed) {
        failed = co_await session.send(message);
    }
    if (failed) {
        diag::log("Error in BuffHandler: ", failed);
        held.keep(std::move(message), session, failed);
    }
    co_return failed;
}

}  // namespace

boost::asio::awaitable<void> BuffHandler(bridge::TerminalQueue& queue, CurrentSession& session,
                                         status::BridgeStatus* status, HeldAnswers* held) {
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
        boost::system::error_code failed;
        if (held != nullptr) {
            failed = co_await sendAfterHeld(*held, session, message);
        } else {
            failed = co_await session.send(std::move(message));
            if (failed) {
                diag::log("Error in BuffHandler: ", failed);
            }
        }
        if (!more) {
            session.holdBack(false);
        }
        if (!failed && status != nullptr) {
            ++status->counters.messagesForwarded;
        }
    }
}

}  // namespace morva::front
