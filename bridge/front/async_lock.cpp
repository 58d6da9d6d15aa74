/*
 * A one-slot channel serves as the lock: sending fills the slot or suspends until it is free, and
 * receiving empties it.
 */
#include "bridge/front/async_lock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace front {

boost::asio::awaitable<void> AsyncLock::lock() {
    (void)co_await channel_.async_send(boost::system::error_code{},
                                       boost::asio::as_tuple(boost::asio::use_awaitable));
}

void AsyncLock::unlock() {
    // Never suspends; with no token in the channel it changes nothing.
    channel_.try_receive([](boost::system::error_code) {});
}

}  // namespace front
