#pragma once
// A lock for coroutines on one io_context: a channel with room for one token. Taking the
// lock puts the token in (waiting while it is there); releasing takes it out. Waiters are
// not queued in any promised order.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>

namespace front {

class AsyncLock {
  public:
    explicit AsyncLock(const boost::asio::any_io_executor& executor) : channel_(executor, 1) {}

    // Waits as long as it takes.
    boost::asio::awaitable<void> lock();
    void unlock();

    // Releases on scope exit, also when the holder unwinds with a fault.
    class Guard {
      public:
        explicit Guard(AsyncLock& lock) : lock_(&lock) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }
        void release() {
            if (lock_ != nullptr) {
                lock_->unlock();
                lock_ = nullptr;
            }
        }

      private:
        AsyncLock* lock_;
    };

  private:
    boost::asio::experimental::channel<void(boost::system::error_code)> channel_;
};

}  // namespace front
