#pragma once
// The frames for one terminal link, in the order their requests arrived, and the one writer
// that puts them on the link's connection (the shape of a chat session's send queue: the
// requests only append and wait, only the writer touches the connection for writing).
//
// A request reserves its slot when it arrives, so the order is fixed there and only there;
// the slot becomes ready once the request may go out (the Ethernet link's reachability echo
// answered) or leaves when it is refused. The writer writes the ready prefix of the outbox in
// one gathered write and keeps the written position of a frame that went out in part. The
// connection the writer writes on is known by its generation (one more for every new
// connection): a partly written frame is finished on the connection that has its start, or,
// when that one is gone, written again whole on the next; an address is never compared. The
// outbox is bounded by frames and bytes, and the ECR's reader waits for room here and
// nowhere else. One io_context thread; what a request or the writer waits on lives in the
// outbox's shared state, never in a coroutine frame.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace morva::link {

// Beyond these a frame is refused at once.
inline constexpr std::size_t maxWaitingFrames = 256;
inline constexpr std::size_t maxWaitingBytes = std::size_t{4} << 20;
// How long the ECR's next message may wait for room once the bounds are reached: a burst
// outruns the terminal for a moment when the process is held up for a few milliseconds, and
// its frames are better taken a little later than refused; a terminal that stays stalled
// gets its refusals after this once, then at once until the outbox has room again.
inline constexpr std::chrono::milliseconds roomGrace{100};

// The console line of a frame refused because the bounds are reached.
std::string queueFullLine();

// What the writer writes on: one connection of the link, handed to the outbox by the link's
// reader while it holds it.
class OutboxConnection {
  public:
    virtual ~OutboxConnection() = default;
    // Writes the buffers in their order. Returns the bytes that went out; would_block when
    // the connection took less than all of them now (then waitWritable, and write again).
    virtual boost::asio::awaitable<std::pair<boost::system::error_code, std::size_t>> write(
        std::span<const boost::asio::const_buffer> buffers) = 0;
    // Returns when the connection takes more bytes, fails or is closed.
    virtual boost::asio::awaitable<boost::system::error_code> waitWritable() = 0;
    // Drops the connection (a part of a frame on it must never head another frame).
    virtual void close() = 0;
};

struct OutboxSettings {
    using Clock = std::chrono::steady_clock;
    std::size_t frameLimit = maxWaitingFrames;
    std::size_t byteLimit = maxWaitingBytes;
    // Frames one write may carry; 1: every frame a write of its own.
    std::size_t gather = 64;
    // How long frames wait for a connection, counted from when the link is known down.
    Clock::duration connectionWait{};
    // After a failed write the writer tries the frame again after this pause (the request
    // hears of each failure); without it the frame ends with the error.
    bool retryFailedWrites = false;
    Clock::duration retryPause{};
};

// What a request's wait for its slot returned.
enum class SlotEvent {
    written,       // the whole frame went out
    writeFailed,   // a write of it failed (Slot::failure); with retries the writer goes on
    noConnection,  // no connection came within the wait for one: the frame left unwritten
    connected,     // a new connection stands: the request's attempt starts again
    deadline,      // the request's deadline passed with the frame still waiting
};

class Outbox {
  public:
    using Clock = std::chrono::steady_clock;
    struct Entry;
    struct State;

    explicit Outbox(boost::asio::any_io_executor executor, OutboxSettings settings = {});
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // True when one more frame of this size would pass a bound. The bytes count the frames
    // behind the first, which is the one being written; so a frame that finds none waiting is
    // always taken, however large (the ECR front bounds a message's size).
    bool full(std::size_t bytes) const;
    // One more frame would be refused by the count of those waiting.
    bool crowded() const;
    std::size_t waitingFrames() const;
    std::size_t waitingBytes() const;

    // Returns when one more frame would be taken, or when the grace has passed and it would
    // still not be (then at once, until the outbox has had room again). One waiter at a
    // time: the reader of the ECR's messages.
    boost::asio::awaitable<void> waitForRoom(Clock::duration grace = roomGrace);
    // False when waitForRoom() would return at once.
    bool mustWaitForRoom() const;

    class Slot {
      public:
        Slot() = default;
        Slot(Slot&&) noexcept = default;
        Slot& operator=(Slot&&) noexcept;
        ~Slot();

        // The frame may go out (again).
        void ready();
        // The frame may not go out until ready() again (its request pauses between attempts).
        void hold();
        // After this the writer starts no write of the frame: its request gives it up.
        void expireAt(Clock::time_point when);
        // The frame leaves without a byte written.
        void refuse();
        // Waits for the slot's next event, or until the deadline; while the link has no
        // connection, no longer than the wait for a connection either. Once the outbox is gone,
        // noConnection (at once, or when the io_context runs again for a wait under way).
        boost::asio::awaitable<SlotEvent> wait(Clock::time_point deadline);
        // The error of the write that failed last.
        boost::system::error_code failure() const;
        // The frame, which the outbox holds from reserve() on.
        const std::string& frame() const;
        // Bytes of the frame on the connection that has its start.
        std::size_t written() const;
        bool done() const;
        // Gives up: a frame not yet started leaves; one partly written takes its connection
        // with it. False when the frame is written whole, or is in a write that has not
        // returned yet (it cannot be taken back; wait for the write).
        bool withdraw();

      private:
        friend class Outbox;
        Slot(std::shared_ptr<State> state, std::shared_ptr<Entry> entry)
            : state_(std::move(state)), entry_(std::move(entry)) {}
        std::shared_ptr<State> state_;
        std::shared_ptr<Entry> entry_;
    };

    // Joins at the back; the caller checks full() first.
    Slot reserve(std::string frame);

    // A new connection to write on; the writer starts with the first. Returns its generation.
    std::uint64_t attach(std::shared_ptr<OutboxConnection> connection);
    // The connection of that generation is gone: frames wait for the next one, within the
    // wait for a connection. Nothing when a newer connection stands.
    void detach(std::uint64_t generation);
    // No connection comes again: frames waiting for one end now, and so do later ones.
    void endConnections();
    bool connected() const;
    std::uint64_t generation() const;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace morva::link
