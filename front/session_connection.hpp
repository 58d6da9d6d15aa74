#pragma once
// One upgraded ECR WebSocket connection, shared by its session's reader and every sender.

#include "front/current_session.hpp"
#include "front/text_as_binary_stream.hpp"
#include "util/async_lock.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <span>
#include <string>

namespace morva::front {

class SessionConnection {
  public:
    using Stream = boost::beast::websocket::stream<TextAsBinaryStream>;

    // `alreadyRead`: what the client sent after the upgrade's headers, read with them.
    // `sendStall`: how long a message may go without the ECR taking a byte of it.
    explicit SessionConnection(EcrStream stream, std::string alreadyRead = {},
                               std::chrono::milliseconds sendStall = std::chrono::seconds(20));

    Stream& stream() { return ws_; }

    // A run of text messages (one, for a single send), each sent as given (nothing checks it
    // for valid UTF-8), in one system call where they fit (TextAsBinaryStream's combining),
    // holding the write lock for the whole run so that two senders never interleave. When the
    // ECR takes no byte for sendStall the connection is ended (endedStalled()): an ECR that
    // sends but never reads cannot hold the session and, behind it, the terminal link.
    boost::asio::awaitable<RunSent> sendTexts(std::span<const std::string> texts);

    // One ping, under the write lock like any message.
    boost::asio::awaitable<boost::system::error_code> sendPing();

    // Ends the connection: closes the TCP socket without a closing handshake, so that an ECR
    // that does not answer cannot hold the session open. For diag::checkClose.
    void close(boost::system::error_code& ec);
    bool ended() const { return ended_; }

    // Ends a connection from which nothing has come for too long; the pending read fails and
    // the reader logs why.
    void endSilent();
    bool endedSilent() const { return silent_; }
    bool endedStalled() const { return stalled_; }

    // The idle watch's timer, cancelled when the connection ends.
    boost::asio::steady_timer& watchTimer() { return watchTimer_; }

  private:
    void watchStall();

    Stream ws_;
    util::AsyncLock writeLock_;
    boost::asio::steady_timer watchTimer_;
    boost::asio::steady_timer stallTimer_;
    std::chrono::milliseconds sendStall_;
    TextAsBinaryStream::Clock::time_point writeSince_{};
    bool writing_ = false;
    bool ended_ = false;
    bool silent_ = false;
    bool stalled_ = false;
};

}  // namespace morva::front
