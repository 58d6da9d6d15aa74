// The coroutine lock that every write path and the ECR session share: one holder at a time,
// the guard's release on a fault, and a cancelled wait that holds nothing.

#include "util/async_lock.hpp"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using morva::util::AsyncLock;

// Lets the other tasks run a few turns of the io_context.
asio::awaitable<void> yieldTurns(int turns) {
    for (int i = 0; i < turns; ++i) {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
}

// Takes the lock, notes its entry and exit in `events`, and holds it over a few turns.
asio::awaitable<void> holder(AsyncLock& lock, std::string& events, char name) {
    if (co_await lock.lock()) {
        events += '!';
        co_return;
    }
    AsyncLock::Guard held(lock);
    events += name;
    co_await yieldTurns(5);
    events += name;
}

void rethrow(std::exception_ptr fault) {
    if (fault) {
        std::rethrow_exception(fault);
    }
}

TEST(AsyncLock, HoldersFollowOneAnotherWithoutOverlapping) {
    asio::io_context io;
    AsyncLock lock(io.get_executor());
    std::string events;
    for (char name : {'a', 'b', 'c'}) {
        asio::co_spawn(io, holder(lock, events, name), rethrow);
    }
    io.run();
    // Each holder's entry and exit stand together; waiters come in no promised order.
    ASSERT_EQ(events.size(), 6u);
    for (std::size_t i = 0; i < events.size(); i += 2) {
        EXPECT_EQ(events[i], events[i + 1]) << events;
    }
}

TEST(AsyncLock, GuardReleasesWhenTheHolderUnwinds) {
    asio::io_context io;
    AsyncLock lock(io.get_executor());
    auto failing = [&lock]() -> asio::awaitable<void> {
        if (co_await lock.lock()) {
            co_return;
        }
        AsyncLock::Guard held(lock);
        co_await yieldTurns(2);
        throw std::runtime_error("fault while holding");
    };
    bool faulted = false;
    asio::co_spawn(io, failing(), [&](std::exception_ptr fault) { faulted = fault != nullptr; });
    std::string events;
    asio::co_spawn(io, holder(lock, events, 'n'), rethrow);
    io.run();
    EXPECT_TRUE(faulted);
    EXPECT_EQ(events, "nn");
}

// hold(): the lock and its guard in one step; a cancelled wait holds nothing.
TEST(AsyncLock, HoldTakesTheLockUntilItsGuardGoesAndACancelledHoldTakesNothing) {
    asio::io_context io;
    AsyncLock lock(io.get_executor());
    asio::cancellation_signal cancel;
    std::string events;
    error_code cancelledError;
    auto failing = [&]() -> asio::awaitable<void> {
        auto [ec, held] = co_await lock.hold();
        EXPECT_FALSE(ec);
        events += 'f';
        co_await yieldTurns(2);
        cancel.emit(asio::cancellation_type::terminal);
        co_await yieldTurns(3);
        events += 'f';
        throw std::runtime_error("fault while holding");
    };
    auto cancelled = [&]() -> asio::awaitable<void> {
        auto [ec, held] = co_await lock.hold();
        cancelledError = ec;
    };
    asio::co_spawn(io, failing(), [](std::exception_ptr) {});
    asio::co_spawn(io, cancelled(), asio::bind_cancellation_slot(cancel.slot(), rethrow));
    asio::co_spawn(io, holder(lock, events, 'n'), rethrow);
    io.run();
    EXPECT_EQ(cancelledError, asio::experimental::error::channel_cancelled);
    EXPECT_EQ(events, "ffnn") << "the cancelled hold released a lock it did not have";
}

TEST(AsyncLock, CancelledWaitReturnsAnErrorAndLeavesTheHolderAlone) {
    asio::io_context io;
    AsyncLock lock(io.get_executor());
    std::string events;
    asio::cancellation_signal cancel;
    error_code waitError;
    bool waitEnded = false;
    auto first = [&]() -> asio::awaitable<void> {
        if (co_await lock.lock()) {
            co_return;
        }
        AsyncLock::Guard held(lock);
        events += 'a';
        co_await yieldTurns(3);
        cancel.emit(asio::cancellation_type::terminal);
        co_await yieldTurns(3);
        events += 'a';
    };
    auto waiter = [&]() -> asio::awaitable<void> {
        waitError = co_await lock.lock();
        waitEnded = true;
        if (!waitError) {
            lock.unlock();
        }
    };
    asio::co_spawn(io, first(), rethrow);
    asio::co_spawn(io, waiter(), asio::bind_cancellation_slot(cancel.slot(), rethrow));
    // Starts while the cancelled waiter is still queued: it must still wait for the holder.
    asio::co_spawn(io, holder(lock, events, 'b'), rethrow);
    io.run();
    EXPECT_TRUE(waitEnded);
    EXPECT_TRUE(waitError) << "the cancelled wait took the lock";
    EXPECT_EQ(events, "aabb");
}

// Each message sent takes the lock: a free one costs no turn of the io_context, a held one
// is still waited for.
TEST(AsyncLock, AFreeLockIsTakenWithoutATurnAndAHeldOneIsWaitedFor) {
    asio::io_context io;
    AsyncLock lock(io.get_executor());
    std::string events;
    auto taker = [&]() -> asio::awaitable<void> {
        asio::post(io, [&] { events += "turn "; });
        auto [ec, held] = co_await lock.hold();
        EXPECT_FALSE(ec);
        events += "held ";
        auto [secondEc, second] =
            co_await [&]() -> asio::awaitable<std::pair<error_code, AsyncLock::Guard>> {
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> {
                    co_await yieldTurns(2);
                    events += "release ";
                    held.release();
                },
                rethrow);
            co_return co_await lock.hold();
        }();
        EXPECT_FALSE(secondEc);
        events += "held again";
    };
    asio::co_spawn(io, taker(), rethrow);
    io.run();
    EXPECT_EQ(events, "held turn release held again");
}

}  // namespace
