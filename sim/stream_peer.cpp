/*
 * Serves a byte stream with two coroutines that meet in an outgoing queue. The reading side cuts
 * the input into frames and passes each to the terminal, which answers through write(), at once or
 * later; the writing side sleeps on a timer until something is queued, then sends it in order.
 * Each side closes the stream when it ends, which also stops the other. The queue, the timer and
 * the closed flag have no lock, so calls must not run beside the loops on another thread.
 */
#include "sim/stream_peer.hpp"

#include "bridge/records/framer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <chrono>

namespace morva::sim {

namespace {

// Errors come back as the first tuple element instead of being thrown, so each loop can decide
// whether to retry, note or stop.
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
// Between two pieces of one answer (--pieces).
constexpr auto pieceGap = std::chrono::milliseconds(5);
// Before the pseudo-terminal is read again after a failure.
constexpr auto readRetryPause = std::chrono::milliseconds(100);

std::string_view withoutTerminator(std::string_view frame) {
    if (!frame.empty() && frame.back() == '\0') {
        frame.remove_suffix(1);
    }
    return frame;
}

}  // namespace

template <class Stream>
StreamPeer<Stream>::StreamPeer(Stream stream, PeerSettings settings, std::string name)
    : stream_(std::move(stream)),
      settings_(settings),
      name_(std::move(name)),
      wake_(stream_.get_executor()) {}

template <class Stream>
void StreamPeer<Stream>::write(Outgoing message) {
    if (closed_) {
        note(name_ + " closed, answer dropped: " + printable(withoutTerminator(message.frame)));
        return;
    }
    queue_.push_back(Queued{std::move(message)});
    // Ends the write loop's sleep; if the loop is in the middle of a write, nothing waits on the
    // timer and it finds the message when it next looks at the queue.
    wake_.cancel();
}

// The hang-up takes its place in the queue, so answers queued before it are sent first and those
// after it are not.
template <class Stream>
void StreamPeer<Stream>::hangUp() {
    queue_.push_back(Queued{{}, true});
    wake_.cancel();
}

template <class Stream>
void StreamPeer<Stream>::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    boost::system::error_code ignored;
    // Closing ends a read or write in progress with an error, and the cancel below wakes a
    // sleeping write loop; both then see closed_ and finish. Answers still queued are not sent.
    stream_.close(ignored);
    wake_.cancel();
}

template <class Stream>
asio::awaitable<void> StreamPeer<Stream>::serve(std::shared_ptr<StreamPeer> self,
                                                Terminal& terminal, FrameLog& log) {
    using namespace asio::experimental::awaitable_operators;
    co_await (self->readLoop(terminal, log) && self->writeLoop());
}

template <class Stream>
asio::awaitable<void> StreamPeer<Stream>::readLoop(Terminal& terminal, FrameLog& log) {
    auto self = this->shared_from_this();
    std::array<char, 1024> buffer;
    records::Framer framer;
    bool reportedFailure = false;
    while (!closed_) {
        auto [ec, n] = co_await stream_.async_read_some(asio::buffer(buffer), tuple);
        if (n > 0) {
            reportedFailure = false;
            framer.append(std::string_view(buffer.data(), n));
            // One read may bring several frames, or end inside one; the framer keeps the
            // unfinished rest for the next read.
            while (auto frame = framer.nextFrame()) {
                log.record(*frame);
                std::string_view message = withoutTerminator(*frame);
                if (!message.empty()) {
                    note(name_ + " < " + printable(message));
                }
                terminal.onMessage(message, self);
            }
        }
        if (!ec || closed_) {
            continue;
        }
        if (ec == asio::error::operation_aborted) {
            break;
        }
        if (!settings_.keepReading) {
            if (ec != asio::error::eof) {
                note(name_ + " read: " + ec.message());
            }
            break;
        }
        // The pseudo-terminal stays ours whatever the other side does; try again shortly.
        if (!reportedFailure) {
            note(name_ + " read: " + ec.message() + ", retrying");
            reportedFailure = true;
        }
        asio::steady_timer pause(stream_.get_executor(), readRetryPause);
        co_await pause.async_wait(tuple);
    }
    if (framer.pendingSize() > 0) {
        note(name_ + " " + std::to_string(framer.pendingSize()) +
             " bytes without a closing 0x00 left unread");
    }
    close();
}

template <class Stream>
asio::awaitable<boost::system::error_code> StreamPeer<Stream>::writeInPieces(
    const std::string& bytes, std::size_t piece, std::chrono::milliseconds gap) {
    // Without this a piece of 0 would never advance the offset. With 10 bytes and pieces of 4 the
    // lengths are 4, 4 and 2, with a pause before the second and the third.
    if (piece == 0) {
        piece = bytes.size();
    }
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        if (offset > 0) {
            asio::steady_timer pause(stream_.get_executor(), gap);
            co_await pause.async_wait(tuple);
        }
        std::size_t length = std::min(piece, bytes.size() - offset);
        auto [ec, n] =
            co_await asio::async_write(stream_, asio::buffer(bytes.data() + offset, length), tuple);
        if (ec) {
            co_return ec;
        }
    }
    co_return boost::system::error_code{};
}

template <class Stream>
asio::awaitable<void> StreamPeer<Stream>::writeLoop() {
    auto self = this->shared_from_this();
    std::size_t answered = 0;
    while (!closed_) {
        if (queue_.empty()) {
            wake_.expires_at(asio::steady_timer::time_point::max());
            co_await wake_.async_wait(tuple);
            continue;
        }
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        if (next.hangUp) {
            note(name_ + " closing as the scenario says");
            break;
        }
        const Outgoing& message = next.message;
        note(name_ + " > " + printable(withoutTerminator(message.frame)));
        bool answer = !message.unsolicited;
        std::string bytes =
            settings_.joined && answer ? toFrame(statusMessage()) + message.frame : message.frame;
        bool ownPieces = message.pieces > 0;
        if (auto ec = co_await writeInPieces(bytes, ownPieces ? message.pieces : settings_.pieces,
                                             ownPieces ? message.pieceGap : pieceGap)) {
            if (!closed_) {
                note(name_ + " write: " + ec.message());
            }
            break;
        }
        // Unsolicited messages do not count. With a limit of 2 the first answer gives 1, below the
        // limit, and the loop goes on; the second closes.
        if (answer && settings_.closeAfter > 0 && ++answered >= settings_.closeAfter) {
            note(name_ + " closing after " + std::to_string(answered) + " answers");
            break;
        }
    }
    close();
}

// The member bodies are in this source file, so other sources can link against these two stream
// types.
template class StreamPeer<asio::ip::tcp::socket>;
template class StreamPeer<asio::posix::stream_descriptor>;

}  // namespace morva::sim
