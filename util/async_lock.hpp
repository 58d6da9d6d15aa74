#pragma once
// A lock for coroutines on one io_context: a channel with room for one token. Taking the
// lock puts the token in (waiting while it is there); releasing takes it out. Waiters are
// not queued in any promised order. A free lock is taken at once, without a turn of the
// io_context: every message written on an ECR connection or a port takes it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <utility>

namespace morva::util {

class AsyncLock {
  public:
    explicit AsyncLock(const boost::asio::any_io_executor& executor) : channel_(executor, 1) {}
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // Waits as long as it takes. An error, never an exception, when the wait ends without
    // the lock (it was cancelled): the caller then holds nothing and must not unlock.
    boost::asio::awaitable<boost::system::error_code> lock() {
        // A release hands the token straight to a waiter, so the room is free only when
        // nobody holds the lock and nobody waits for it.
        if (channel_.try_send(boost::system::error_code{})) {
            co_return boost::system::error_code{};
        }
        auto [ec] = co_await channel_.async_send(boost::system::error_code{},
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return ec;
    }

    void unlock() {
        channel_.try_receive([](boost::system::error_code) {});
    }

    class Guard;
    // lock() and a Guard in one step: the lock is held until the guard goes. On an error the
    // guard holds nothing.
    boost::asio::awaitable<std::pair<boost::system::error_code, Guard>> hold();

    // Takes over a lock already taken and releases it on scope exit, also when the holder
    // unwinds with a fault.
    class Guard {
      public:
        explicit Guard(AsyncLock& lock) : lock_(&lock) {}
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() { release(); }
        void release() {
            if (lock_ != nullptr) {
                lock_->unlock();
                lock_ = nullptr;
            }
        }

      private:
        friend class AsyncLock;
        Guard() : lock_(nullptr) {}
        AsyncLock* lock_;
    };

  private:
    boost::asio::experimental::channel<void(boost::system::error_code)> channel_;
};

inline boost::asio::awaitable<std::pair<boost::system::error_code, AsyncLock::Guard>>
AsyncLock::hold() {
    if (boost::system::error_code ec = co_await lock()) {
        co_return std::pair{ec, Guard()};
    }
    co_return std::pair{boost::system::error_code{}, Guard(*this)};
}

}  // namespace morva::util
