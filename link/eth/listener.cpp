#include "bridge/diag/check_close.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/handshake/tcp_connect.hpp"
#include "bridge/handshake/tcp_stream.hpp"
#include "bridge/records/framer.hpp"
#include "link/eth/eth_link.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <vector>

namespace eth {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
std::string readFailureText(const error_code& ec) {
    if (ec == asio::error::eof) {
        return "EOF";
    }
    return ec.message();
}
}  // namespace

asio::awaitable<void> EthLink::Listener() {
    // No connect time-out of its own: the operating system's applies.
    // Stored once connected, so that a writer never picks up a connection still connecting.
    auto socket = std::make_shared<TcpSocket>(executor_);
    const error_code dialError = co_await handshake::connectTcp(*socket, settings_.deviceAddress);
    handle_.store(socket);
    if (dialError) {
        diag::fatal("net.Dial:", dialError);
    }
    diag::log("Listening Network...");
    diag::log("Internal port:", handshake::localAddress(*socket));

    std::vector<char> buffer(1024);
    records::Framer framer;
    error_code readError;
    for (;;) {
        auto [ec, n] = co_await socket->async_read_some(asio::buffer(buffer),
                                                        asio::as_tuple(asio::use_awaitable));
        if (ec) {
            readError = ec;
            break;
        }
        if (n == 0) {
            continue;
        }
        framer.append(std::string_view(buffer.data(), n));
        // Every 0x00 ends a message: two answers in one read are two messages.
        while (auto frame = framer.nextFrame()) {
            tracer_.trace(*frame);
            frame->pop_back();
            // Rendezvous: returns when the forwarder has taken the message.
            co_await queue_.async_send(error_code{}, std::move(*frame),
                                       asio::as_tuple(asio::use_awaitable));
        }
    }

    diag::log("conn.Read:", readFailureText(readError));
    diag::checkClose(*socket);
    spawn(reconnect());
}

asio::awaitable<void> EthLink::reconnect() {
    reconnecting_.store(true);
    diag::log("\nTrying to reconnect...");
    std::vector<std::int32_t> limit(1, timings_.reconnectLimitSeconds);
    bool restored = co_await probe_(std::move(limit));
    if (restored) {
        spawn(Listener());
    }
    // Cleared once the new reader is started, not once it has connected: the write path
    // waits for its connection.
    reconnecting_.store(false);
}

}  // namespace eth
