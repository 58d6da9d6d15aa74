#pragma once
// The frames waiting for a terminal link, in the order they arrived. Each writer holds a Turn
// from its arrival to its return; only the first Turn writes, so frames reach the terminal in
// arrival order and never interleave, whatever order the writers' own preparations (the
// reachability echo) finish in. The queue is bounded by frames and bytes, so a terminal that
// stops reading cannot make memory grow. No allocation: each Turn lives in its writer's
// coroutine frame and is linked in place. One io_context thread.

#include <algorithm>
#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <string>

namespace morva::link {

// Beyond these a frame is refused at once.
inline constexpr std::size_t maxWaitingFrames = 256;
inline constexpr std::size_t maxWaitingBytes = std::size_t{4} << 20;
// How long the ECR's next message may wait for room once the bounds are reached: a burst
// outruns the terminal for a moment when the process is held up for a few milliseconds, and
// its frames are better taken a little later than refused; a terminal that stays stalled
// gets its refusals after this once, then at once until the queue has room again.
inline constexpr std::chrono::milliseconds roomGrace{100};

// The console line of a frame refused because the bounds are reached.
inline std::string queueFullLine() {
    return "Write queue full (" + std::to_string(maxWaitingFrames) + " frames or " +
           std::to_string(maxWaitingBytes >> 20) +
           " MB wait for the terminal): frame not written\n";
}

class WriteTurns {
  public:
    using Clock = std::chrono::steady_clock;

    explicit WriteTurns(boost::asio::any_io_executor executor,
                        std::size_t frameLimit = maxWaitingFrames,
                        std::size_t byteLimit = maxWaitingBytes)
        : executor_(std::move(executor)), frameLimit_(frameLimit), byteLimit_(byteLimit) {}
    WriteTurns(const WriteTurns&) = delete;
    WriteTurns& operator=(const WriteTurns&) = delete;

    // True when one more frame of this size would pass a bound. The bytes count the frames
    // behind the first, which is the one being written; so a frame that finds none waiting is
    // always taken, however large (the ECR front bounds a message's size).
    bool full(std::size_t bytes) const {
        if (head_ == nullptr) {
            return false;
        }
        return frames_ + 1 > frameLimit_ || bytes_ - head_->bytes_ + bytes > byteLimit_;
    }
    std::size_t waitingFrames() const { return frames_; }

    // Returns when one more frame would be taken, or when roomGrace has passed and it would
    // still not be (then at once, until the queue has had room again). One waiter at a time:
    // the reader of the ECR's messages.
    boost::asio::awaitable<void> waitForRoom(Clock::duration grace = roomGrace) {
        if (!crowded() || graceSpent_) {
            co_return;
        }
        boost::asio::steady_timer timer(executor_, grace);
        roomWaiter_ = &timer;
        co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        roomWaiter_ = nullptr;
        if (crowded()) {
            graceSpent_ = true;
        }
    }
    std::size_t waitingBytes() const { return bytes_; }
    // One more frame would be refused by the count of those waiting.
    bool crowded() const { return head_ != nullptr && frames_ + 1 > frameLimit_; }

    // Wakes the first writer from waitForSignal (a connection stands again).
    void wakeFirst() {
        if (head_ != nullptr) {
            head_->timer_.cancel();
        }
    }

    class Turn {
      public:
        // Joins at the back.
        Turn(WriteTurns& turns, std::size_t bytes)
            : turns_(turns), timer_(turns.executor_), bytes_(bytes) {
            prev_ = turns_.tail_;
            if (prev_ != nullptr) {
                prev_->next_ = this;
            } else {
                turns_.head_ = this;
            }
            turns_.tail_ = this;
            ++turns_.frames_;
            turns_.bytes_ += bytes_;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { leave(); }

        bool first() const { return joined_ && turns_.head_ == this; }

        // The frame may go out as soon as it is its turn: the first writer may then carry it
        // in its own write (see carryBehind).
        void offer(boost::asio::const_buffer frame) { offered_ = frame; }
        // Bytes of the offered frame that the first writer carried, and on which connection.
        std::size_t carried() const { return carried_; }
        const void* carriedOn() const { return carriedOn_; }
        // The whole offered frame went out in another writer's write.
        bool complete() const { return offered_.size() != 0 && carried_ == offered_.size(); }

        // Waits until this is the first turn or its frame went out whole in another's write;
        // false when the deadline came first.
        boost::asio::awaitable<bool> waitForTurn(Clock::time_point deadline) {
            while (!first() && !complete()) {
                if (Clock::now() >= deadline) {
                    co_return false;
                }
                timer_.expires_at(deadline);
                co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            }
            co_return true;
        }

        // Waits until ready() holds, woken by wakeFirst; no deadline of its own.
        template <class Ready>
        boost::asio::awaitable<void> waitForSignal(Ready ready) {
            while (!ready()) {
                timer_.expires_at(Clock::time_point::max());
                co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            }
        }

        // Leaves the queue; the next writer gets its turn. Once only.
        void leave() {
            if (!joined_) {
                return;
            }
            joined_ = false;
            const bool wasFirst = turns_.head_ == this;
            if (prev_ != nullptr) {
                prev_->next_ = next_;
            } else {
                turns_.head_ = next_;
            }
            if (next_ != nullptr) {
                next_->prev_ = prev_;
            } else {
                turns_.tail_ = prev_;
            }
            --turns_.frames_;
            turns_.bytes_ -= bytes_;
            if (wasFirst) {
                turns_.wakeFirst();
            }
            turns_.roomFreed();
        }

        // Some frame waits behind this one.
        bool anyBehind() const { return next_ != nullptr; }

        // The first writer's gathered write: appends the untouched frames offered right
        // behind this turn, in order, up to `most` buffers in all. Returns how many it added.
        template <std::size_t N>
        std::size_t gatherBehind(std::array<boost::asio::const_buffer, N>& buffers,
                                 std::size_t used) const {
            std::size_t added = 0;
            for (Turn* t = next_; t != nullptr && used + added < N; t = t->next_) {
                if (t->offered_.size() == 0 || t->carried_ != 0) {
                    break;  // not ready: nothing behind it may go first
                }
                buffers[used + added] = t->offered_;
                ++added;
            }
            return added;
        }

        // Hands the bytes beyond this turn's own part of a gathered write to the frames behind
        // it, in order: each frame that went out whole is woken and done.
        void carryBehind(std::size_t bytes, const void* connection) {
            for (Turn* t = next_; t != nullptr && bytes > 0; t = t->next_) {
                const std::size_t part = std::min(bytes, t->offered_.size());
                t->carried_ = part;
                t->carriedOn_ = connection;
                bytes -= part;
                if (t->complete()) {
                    t->timer_.cancel();
                }
            }
        }

      private:
        friend class WriteTurns;
        WriteTurns& turns_;
        boost::asio::steady_timer timer_;
        std::size_t bytes_;
        boost::asio::const_buffer offered_;
        std::size_t carried_ = 0;
        const void* carriedOn_ = nullptr;
        Turn* prev_ = nullptr;
        Turn* next_ = nullptr;
        bool joined_ = true;
    };

  private:
    void roomFreed() {
        if (crowded()) {
            return;
        }
        graceSpent_ = false;
        if (roomWaiter_ != nullptr) {
            roomWaiter_->cancel();
        }
    }

    boost::asio::any_io_executor executor_;
    std::size_t frameLimit_;
    std::size_t byteLimit_;
    boost::asio::steady_timer* roomWaiter_ = nullptr;
    bool graceSpent_ = false;
    Turn* head_ = nullptr;
    Turn* tail_ = nullptr;
    std::size_t frames_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace morva::link
