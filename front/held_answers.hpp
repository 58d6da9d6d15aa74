#pragma once
// Terminal messages that could not reach the ECR, kept for the next session (-hold-answers).
// A till that restarts or loses its network for a moment while the terminal finishes a
// payment would otherwise never learn the result and run the payment again. Memory only:
// the messages may hold card data, which is not written to disk.

#include "bridge/status/bridge_status.hpp"
#include "front/current_session.hpp"
#include "util/async_lock.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace morva::front {

struct HoldBounds {
    std::size_t messages = 64;
    std::size_t bytes = std::size_t{1} << 20;
};

// The message's top-level "method" when it is a plain name, else "(no method)": the only
// part of a terminal message the log may show (its parameters may hold card data).
std::string heldMethodName(std::string_view message);

class HeldAnswers {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // status may be null; now() is the clock ages are measured by (tests pass their own).
    HeldAnswers(
        const boost::asio::any_io_executor& executor, std::chrono::seconds maxAge,
        status::BridgeStatus* status, HoldBounds bounds = {},
        Now now = [] { return Clock::now(); });
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;

    // Sending to the ECR in turns: the forwarder takes it around each message, an admitted
    // session while it gets what is kept, so that no newer message overtakes a kept one.
    util::AsyncLock& turn() { return turn_; }

    // After a send on the current session failed with `why` (already logged): keeps the
    // message behind the others, dropping the oldest beyond the bounds.
    void keep(std::string message, const CurrentSession& session, boost::system::error_code why);

    // Sends what is kept to the current session, oldest first, dropping those older than the
    // limit; stops at the first failure, which keeps that message and the rest. A session on
    // which a send already failed is not tried again: the error of that failure comes back.
    // Call with the turn held.
    boost::asio::awaitable<boost::system::error_code> deliver(CurrentSession& session);

    // What an admitted session does first: takes the turn, makes `connection` the current
    // session and hands the kept messages to it on a task of its own (the session's reader
    // goes on meanwhile), releasing the turn after them.
    boost::asio::awaitable<void> admit(CurrentSession& session,
                                       std::shared_ptr<SessionConnection> connection);

    std::size_t size() const { return kept_.size(); }
    std::size_t bytes() const { return bytes_; }
    bool empty() const { return kept_.empty(); }

  private:
    struct Kept {
        std::string text;
        std::string method;
        Clock::time_point since;
    };
    // For the bounds: the oldest, or the newest when it alone is too large.
    void dropAt(std::size_t at);
    void failedOn(const CurrentSession& session, boost::system::error_code why);
    void countNow();

    util::AsyncLock turn_;
    std::chrono::seconds maxAge_;
    status::BridgeStatus* status_;
    HoldBounds bounds_;
    Now now_;
    std::deque<Kept> kept_;
    std::size_t bytes_ = 0;
    // The session the last send failed on (CurrentSession::generation) and why.
    std::uint64_t failedOn_ = 0;
    boost::system::error_code failure_;
    bool failed_ = false;
};

}  // namespace morva::front
