#pragma once
// The connection under an ECR WebSocket (plain TCP or TLS), with two departures from the WebSocket
// server's own habits that the bridge needs:
//
// - Text messages from the ECR are read like binary ones: the bridge treats both alike and
//   decodes invalid UTF-8 as U+FFFD, so a cash register that sends, say, Windows-1251 text
//   must not have its session failed for it. The link marks each incoming text frame as
//   binary before the WebSocket layer sees it (the opcode byte is never masked).
// - When the ECR closes, the close frame is answered and the TCP connection closed at once,
//   instead of waiting for the ECR to close its end, so that an ECR that never does cannot
//   hold the session (and its lock) open.
// - A close code of 5000 or more, which the standard does not allow but the WebSocket layer
//   would echo, is answered with a close frame with code 1002 (protocol error) instead; a
//   close reason that is not valid UTF-8, which the layer answers with 1002, gets 1007
//   (invalid payload data), as the standard asks.
// - Bytes the client sent right behind the upgrade's headers, which the HTTP reader has
//   already taken off the socket, are read first: a first frame sent with the upgrade is not
//   lost.
// - The times the last bytes came in and went out are kept, for the session's idle watch and
//   for the watch on a send that makes no progress.
// - While combining, the WebSocket layer's writes are kept and said done at once, and the
//   first write after (or one that would pass combineLimit) sends them with its own bytes
//   in one system call: a run of messages costs the ECR one segment and one wake-up. The
//   WebSocket layer serialises its writes (its own pings and close answers too), so the
//   socket never has two writes at once.

#include "front/ecr_stream.hpp"

#include <array>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/buffers_cat.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <chrono>
#include <cstdint>
#include <string>

namespace morva::front {

// Follows the frame headers in the bytes an ECR sends after the upgrade.
class IncomingFrames {
  public:
    // Looks at the next bytes of the stream, changing a text opcode to binary in place.
    void scan(unsigned char* data, std::size_t size);

    // A close frame came with a code of 5000 or more.
    bool refusedCloseCode() const { return refusedCloseCode_; }
    // A close frame came with a reason that is not valid UTF-8.
    bool badCloseReason() const { return badCloseReason_; }

  private:
    enum class State { first, second, length, mask, payload };
    State state_ = State::first;
    bool masked_ = false;
    bool closeFrame_ = false;
    bool refusedCloseCode_ = false;
    bool badCloseReason_ = false;
    std::string closeReason_;
    std::uint64_t length_ = 0;
    std::uint64_t remaining_ = 0;
    std::array<unsigned char, 4> mask_{};
    std::uint64_t payloadAt_ = 0;
    unsigned closeCode_ = 0;

    void lengthKnown();
    void payloadByte(unsigned char b);
    void closeFrameEnded();
};

class TextAsBinaryStream {
  public:
    using Socket = EcrStream;
    using executor_type = Socket::executor_type;
    using next_layer_type = Socket;
    using lowest_layer_type = Socket;

    using Clock = std::chrono::steady_clock;

    // `alreadyRead`: bytes of the connection read before it became a WebSocket.
    explicit TextAsBinaryStream(Socket socket, std::string alreadyRead = {})
        : socket_(std::move(socket)), alreadyRead_(std::move(alreadyRead)) {}

    // When bytes last came from the ECR (at first: when the link was made).
    Clock::time_point lastReceived() const { return lastReceived_; }
    // When the ECR last took bytes, as far as the writes show it: when the last piece of a
    // write began, the one before it having gone (at first: when the link was made).
    Clock::time_point lastSent() const { return lastSent_; }
    bool refusedCloseCode() const { return frames_.refusedCloseCode(); }

    // Whether the writes from now on are kept for one call (see above).
    void combine(bool on) { combining_ = on; }
    // Bytes the socket has taken; and where, counted so, the bytes handed over so far end
    // (kept ones too). A message has left once sent() reaches where it ended.
    std::uint64_t sent() const { return sent_; }
    std::uint64_t handedOver() const { return sent_ + kept_.size(); }
    // Forgets what is kept, once a write has failed: the connection is over.
    void dropKept() { kept_.clear(); }

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    Socket& next_layer() noexcept { return socket_; }
    const Socket& next_layer() const noexcept { return socket_; }

    template <class MutableBuffers, class ReadToken>
    auto async_read_some(const MutableBuffers& buffers, ReadToken&& token) {
        return boost::asio::async_compose<ReadToken, void(boost::system::error_code, std::size_t)>(
            [this, buffers, started = false](auto& self, boost::system::error_code ec = {},
                                             std::size_t n = 0) mutable {
                if (!started) {
                    started = true;
                    if (alreadyRead_.empty()) {
                        socket_.async_read_some(buffers, std::move(self));
                    } else {
                        // Never completes inside the call that started it.
                        boost::asio::post(socket_.get_executor(), std::move(self));
                    }
                    return;
                }
                if (!alreadyRead_.empty() && !ec && n == 0) {
                    n = boost::asio::buffer_copy(buffers, boost::asio::buffer(alreadyRead_));
                    alreadyRead_.erase(0, n);
                }
                if (n > 0) {
                    lastReceived_ = Clock::now();
                }
                std::size_t left = n;
                for (auto it = boost::asio::buffer_sequence_begin(buffers);
                     left > 0 && it != boost::asio::buffer_sequence_end(buffers); ++it) {
                    boost::asio::mutable_buffer b(*it);
                    std::size_t part = std::min(left, b.size());
                    frames_.scan(static_cast<unsigned char*>(b.data()), part);
                    left -= part;
                }
                self.complete(ec, n);
            },
            token, socket_);
    }

    template <class ConstBuffers, class WriteToken>
    auto async_write_some(const ConstBuffers& buffers, WriteToken&& token) {
        using Signature = void(boost::system::error_code, std::size_t);
        const std::size_t size = boost::asio::buffer_size(buffers);
        if ((frames_.refusedCloseCode() || frames_.badCloseReason()) && !closeAnswered_ &&
            startsCloseFrame(buffers)) {
            // The answer to a refused close frame: 1002 or 1007 goes out in its place, and the
            // layer above is told its own frame was written.
            closeAnswered_ = true;
            const auto& answer =
                frames_.refusedCloseCode() ? protocolErrorClose : invalidPayloadClose;
            return writeWithKept(boost::asio::buffer(answer), size,
                                 std::forward<WriteToken>(token));
        }
        if (kept_.empty() && !combining_) {
            // The WebSocket layer writes a message piece by piece, each once the one before
            // has gone: a piece that starts is progress.
            lastSent_ = Clock::now();
            return boost::asio::async_compose<WriteToken, Signature>(
                [this, buffers, started = false](auto& self, boost::system::error_code ec = {},
                                                 std::size_t n = 0) mutable {
                    if (!started) {
                        started = true;
                        socket_.async_write_some(buffers, std::move(self));
                        return;
                    }
                    sent_ += n;
                    self.complete(ec, n);
                },
                token, socket_);
        }
        if (combining_ && kept_.size() + size <= combineLimit) {
            for (auto it = boost::asio::buffer_sequence_begin(buffers);
                 it != boost::asio::buffer_sequence_end(buffers); ++it) {
                boost::asio::const_buffer b(*it);
                kept_.append(static_cast<const char*>(b.data()), b.size());
            }
            return boost::asio::async_compose<WriteToken, Signature>(
                [this, size, started = false](auto& self, boost::system::error_code = {}) mutable {
                    if (!started) {
                        started = true;
                        // Never completes inside the call that started it.
                        boost::asio::post(socket_.get_executor(), std::move(self));
                        return;
                    }
                    self.complete({}, size);
                },
                token, socket_);
        }
        return writeWithKept(buffers, size, std::forward<WriteToken>(token));
    }

    friend void teardown(boost::beast::role_type, TextAsBinaryStream& link,
                         boost::system::error_code& ec) {
        link.closeNow(ec);
    }

    template <class TeardownHandler>
    friend void async_teardown(boost::beast::role_type, TextAsBinaryStream& link,
                               TeardownHandler&& handler) {
        boost::system::error_code ec;
        link.closeNow(ec);
        boost::asio::post(link.get_executor(), boost::beast::bind_front_handler(
                                                   std::forward<TeardownHandler>(handler), ec));
    }

  private:
    static constexpr std::array<unsigned char, 4> protocolErrorClose = {0x88, 0x02, 0x03, 0xea};
    static constexpr std::array<unsigned char, 4> invalidPayloadClose = {0x88, 0x02, 0x03, 0xef};

    template <class ConstBuffers>
    static bool startsCloseFrame(const ConstBuffers& buffers) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            boost::asio::const_buffer b(*it);
            if (b.size() > 0) {
                return (*static_cast<const unsigned char*>(b.data()) & 0x0f) == 0x8;
            }
        }
        return false;
    }

    // More than this is not kept: a long message leaves in pieces of about this size.
    static constexpr std::size_t combineLimit = 64 * 1024;

    // What is kept, then `buffers`, wholly and in one call where the socket takes it; the
    // layer above is told `reported` bytes were written.
    template <class ConstBuffers, class WriteToken>
    auto writeWithKept(const ConstBuffers& buffers, std::size_t reported, WriteToken&& token) {
        lastSent_ = Clock::now();
        return boost::asio::async_compose<WriteToken, void(boost::system::error_code, std::size_t)>(
            [this, buffers, reported, started = false](
                auto& self, boost::system::error_code ec = {}, std::size_t n = 0) mutable {
                if (!started) {
                    started = true;
                    boost::asio::async_write(
                        socket_, boost::beast::buffers_cat(boost::asio::buffer(kept_), buffers),
                        std::move(self));
                    return;
                }
                // On a failure the kept bytes that did not go are lost with the connection.
                const std::size_t ownSent = n > kept_.size() ? n - kept_.size() : 0;
                sent_ += n;
                kept_.clear();
                self.complete(ec, ec ? std::min(ownSent, reported) : reported);
            },
            token, socket_);
    }

    void closeNow(boost::system::error_code& ec) {
        ec = {};
        auto& socket = socket_.socket();
        if (socket.is_open()) {
            boost::system::error_code ignored;
            socket.shutdown(EcrStream::Socket::shutdown_both, ignored);
            socket.close(ec);
        }
    }

    Socket socket_;
    std::string alreadyRead_;
    IncomingFrames frames_;
    Clock::time_point lastReceived_ = Clock::now();
    Clock::time_point lastSent_ = Clock::now();
    bool closeAnswered_ = false;
    bool combining_ = false;
    std::string kept_;
    std::uint64_t sent_ = 0;
};

}  // namespace morva::front
