/*
 * Lets several coroutines share one stream by means of a queue and the writing_ flag. Whoever
 * finds the flag clear sets it and empties the queue; meanwhile post only adds to the queue, and
 * send waits on idle_. No lock guards this state, so all calls belong on the executor's one
 * thread.
 */
#include "bench/relay/outbox.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>

namespace relaybench {

namespace asio = boost::asio;
using boost::system::error_code;

Outbox::Outbox(asio::ip::tcp::socket& socket)
    : Outbox(socket.get_executor(),
             [&socket](const std::string& bytes) -> asio::awaitable<error_code> {
                 auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes),
                                                           asio::as_tuple(asio::use_awaitable));
                 (void)n;
                 co_return ec;
             }) {}

asio::awaitable<error_code> Outbox::writeQueued() {
    while (!queue_.empty()) {
        // Taken out before the write suspends, since post may add to the queue meanwhile; this
        // same loop then writes what was added.
        auto bytes = std::move(queue_.front());
        queue_.pop_front();
        auto ec = co_await write_(bytes);
        if (ec) {
            co_return ec;
        }
    }
    co_return error_code{};
}

asio::awaitable<error_code> Outbox::send(std::string bytes) {
    // Tested again after each wait, because another sender may have set the flag first.
    while (writing_) {
        co_await idle_.wait(std::chrono::seconds(1));
    }
    writing_ = true;
    queue_.push_back(std::move(bytes));
    auto ec = co_await writeQueued();
    writing_ = false;
    idle_.notify();
    co_return ec;
}

asio::awaitable<void> Outbox::flush() {
    co_await writeQueued();
    writing_ = false;
    idle_.notify();
}

void Outbox::post(std::string bytes) {
    queue_.push_back(std::move(bytes));
    if (!writing_) {
        // Taken here, not when flush starts, so that a send in between waits its turn.
        writing_ = true;
        asio::co_spawn(executor_, flush(), asio::detached);
    }
}

}  // namespace relaybench
