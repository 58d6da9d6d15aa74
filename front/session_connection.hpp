#pragma once
// One upgraded ECR WebSocket connection, shared by its session's reader and every sender.

#include "front/text_as_binary_stream.hpp"
#include "util/async_lock.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <string>

namespace morva::front {

class SessionConnection {
  public:
    using Stream = boost::beast::websocket::stream<TextAsBinaryStream>;

    explicit SessionConnection(EcrStream stream);

    Stream& stream() { return ws_; }

    // One text message, sent as given (nothing checks it for valid UTF-8), holding the write
    // lock for the whole message so that two senders never interleave.
    boost::asio::awaitable<boost::system::error_code> sendText(std::string text);

    // While on, what is sent waits in the kernel until a segment is full or it is turned
    // off: a run of messages leaves together.
    void holdBack(bool on);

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

    // The idle watch's timer, cancelled when the connection ends.
    boost::asio::steady_timer& watchTimer() { return watchTimer_; }

  private:
    Stream ws_;
    util::AsyncLock writeLock_;
    boost::asio::steady_timer watchTimer_;
    bool ended_ = false;
    bool silent_ = false;
    bool heldBack_ = false;
};

}  // namespace morva::front
