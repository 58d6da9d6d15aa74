#pragma once
// A wake-up for one waiting coroutine. The waiter and notify() run on the same thread (others
// post the notify there), so checking a condition and then waiting cannot miss a notify.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace relaybench {

class Signal {
  public:
    explicit Signal(const boost::asio::any_io_executor& executor) : timer_(executor) {}
    void notify() { timer_.cancel(); }
    // Returns on notify() or when `limit` has passed, whichever comes first.
    boost::asio::awaitable<void> wait(std::chrono::steady_clock::duration limit) {
        timer_.expires_after(limit);
        co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

  private:
    boost::asio::steady_timer timer_;
};

}  // namespace relaybench
