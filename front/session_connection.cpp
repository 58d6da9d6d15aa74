#include "front/session_connection.hpp"

#include "bridge/diag/errors.hpp"
#include "front/current_session.hpp"
#include "util/net.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

namespace morva::front {

SessionConnection::SessionConnection(EcrStream stream, std::string alreadyRead,
                                     std::chrono::milliseconds sendStall)
    : ws_(std::move(stream), std::move(alreadyRead)),
      writeLock_(ws_.get_executor()),
      watchTimer_(ws_.get_executor()),
      stallTimer_(ws_.get_executor()),
      sendStall_(sendStall) {
    websocket::permessage_deflate noCompression;
    noCompression.server_enable = false;
    noCompression.client_enable = false;
    ws_.set_option(noCompression);
    // The WebSocket layer's own time-outs stay off: the session's idle watch (session_watch)
    // pings and ends it, and the handshake is read under the front's request time limit.
    websocket::stream_base::timeout none{};
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_.set_option(none);
    // Messages longer than the write buffer go out as several frames of this size.
    ws_.write_buffer_bytes(4096);
    ws_.auto_fragment(true);
}

asio::awaitable<RunSent> SessionConnection::sendTexts(std::span<const std::string> texts) {
    auto [lockError, held] = co_await writeLock_.hold();
    if (lockError) {
        co_return RunSent{lockError, 0};
    }
    if (ended_) {
        co_return RunSent{asio::error::not_connected, 0};
    }
    auto& link = ws_.next_layer();
    ws_.text(true);
    writing_ = true;
    writeSince_ = TextAsBinaryStream::Clock::now();
    watchStall();
    // Where each message's bytes end on the connection: it has left once the socket took
    // them all. The last one is written with combining off, so it carries the whole run.
    std::vector<std::uint64_t> ends;
    ends.reserve(texts.size());
    boost::system::error_code failed;
    for (std::size_t i = 0; i < texts.size() && !failed; ++i) {
        link.combine(i + 1 < texts.size());
        auto [ec, n] =
            co_await ws_.async_write(asio::buffer(texts[i]), asio::as_tuple(asio::use_awaitable));
        (void)n;
        failed = ec;
        if (!failed) {
            ends.push_back(link.handedOver());
        }
    }
    link.combine(false);
    if (failed) {
        link.dropKept();
    }
    writing_ = false;
    stallTimer_.cancel();
    std::size_t sent = 0;
    while (sent < ends.size() && ends[sent] <= link.sent()) {
        ++sent;
    }
    co_return RunSent{failed, sent};
}

void SessionConnection::watchStall() {
    const auto progress = std::max(writeSince_, ws_.next_layer().lastSent());
    stallTimer_.expires_at(progress + sendStall_);
    // The timer goes with the connection, which cancels it: `this` is only touched on expiry.
    stallTimer_.async_wait([this](const boost::system::error_code& ec) {
        if (ec || !writing_ || ended_) {
            return;
        }
        const auto since = std::max(writeSince_, ws_.next_layer().lastSent());
        if (TextAsBinaryStream::Clock::now() - since >= sendStall_) {
            stalled_ = true;
            boost::system::error_code ignored;
            close(ignored);
            return;
        }
        watchStall();
    });
}

asio::awaitable<boost::system::error_code> SessionConnection::sendPing() {
    auto [lockError, held] = co_await writeLock_.hold();
    if (lockError) {
        co_return lockError;
    }
    if (ended_) {
        co_return asio::error::not_connected;
    }
    auto [ec] = co_await ws_.async_ping({}, asio::as_tuple(asio::use_awaitable));
    co_return ec;
}

void SessionConnection::endSilent() {
    silent_ = true;
    boost::system::error_code ignored;
    close(ignored);
}

void SessionConnection::close(boost::system::error_code& ec) {
    ended_ = true;
    watchTimer_.cancel();
    stallTimer_.cancel();
    auto& socket = ws_.next_layer().next_layer().socket();
    ec = {};
    if (socket.is_open()) {
        socket.close(ec);
    }
}

asio::awaitable<boost::system::error_code> CurrentSession::send(std::string text) {
    auto run = co_await sendTexts(std::span<const std::string>(&text, 1));
    co_return run.error;
}

asio::awaitable<RunSent> CurrentSession::sendTexts(std::span<const std::string> texts) {
    // Held for the whole send: the connection outlives its session while a send is on it.
    std::shared_ptr<SessionConnection> connection = connection_;
    if (!connection) {
        co_return RunSent{bridge::errc::noSession, 0};
    }
    co_return co_await connection->sendTexts(texts);
}

}  // namespace morva::front
