#include "link/eth/tcp_stream.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace morva::link::eth {

boost::system::error_code TcpStream::setReadDeadline(std::chrono::steady_clock::time_point when) {
    if (!socket_->is_open()) {
        return asio::error::bad_descriptor;
    }
    deadline_ = when;
    return {};
}

asio::awaitable<boost::system::error_code> TcpStream::write(asio::const_buffer buffer) {
    auto [ec, n] =
        co_await asio::async_write(*socket_, buffer, asio::as_tuple(asio::use_awaitable));
    (void)n;
    co_return ec;
}

asio::awaitable<link::handshake::ReadResult> TcpStream::read(asio::mutable_buffer buffer) {
    if (!deadline_) {
        auto [ec, n] =
            co_await socket_->async_read_some(buffer, asio::as_tuple(asio::use_awaitable));
        co_return link::handshake::ReadResult{ec, n};
    }
    if (std::chrono::steady_clock::now() >= *deadline_) {
        co_return link::handshake::ReadResult{asio::error::timed_out, 0};
    }
    // The watchdog may fire after this frame is gone; it touches only what it shares.
    struct Watch {
        bool done = false;
        bool fired = false;
    };
    auto watch = std::make_shared<Watch>();
    asio::steady_timer timer(co_await asio::this_coro::executor, *deadline_);
    timer.async_wait([watch, socket = socket_](const boost::system::error_code& ec) {
        if (!ec && !watch->done) {
            watch->fired = true;
            boost::system::error_code ignored;
            socket->cancel(ignored);
        }
    });
    auto [ec, n] = co_await socket_->async_read_some(buffer, asio::as_tuple(asio::use_awaitable));
    watch->done = true;
    timer.cancel();
    if (watch->fired && ec == asio::error::operation_aborted) {
        ec = asio::error::timed_out;
    }
    co_return link::handshake::ReadResult{ec, n};
}

boost::system::error_code TcpStream::close() {
    boost::system::error_code ec;
    socket_->close(ec);
    return ec;
}

std::string localAddress(const asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    auto endpoint = socket.local_endpoint(ec);
    if (ec) {
        return {};
    }
    auto address = endpoint.address();
    std::string text;
    if (address.is_v6()) {
        text.push_back('[');
        text.append(address.to_string());
        text.push_back(']');
    } else {
        text = address.to_string();
    }
    text.push_back(':');
    text.append(std::to_string(endpoint.port()));
    return text;
}

}  // namespace morva::link::eth
