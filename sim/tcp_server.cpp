/*
 * Opens a TCP socket and runs one loop that accepts connections, wrapping each in its own peer
 * that is served as a separate task. open() comes first: start() does nothing until open() has
 * succeeded with listening asked for. The terminal and the frame log are held by reference and
 * shared by the connections, so they must outlive the server and its tasks.
 */
#include "sim/tcp_server.hpp"

#include "sim/spawn.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::sim {

namespace {
using asio::ip::tcp;
}

TcpServer::TcpServer(asio::io_context& io, Terminal& terminal, FrameLog& log, PeerSettings settings)
    : io_(io), terminal_(terminal), log_(log), settings_(settings), acceptor_(io) {}

boost::system::error_code TcpServer::open(const std::string& host, unsigned short port,
                                          bool listen) {
    boost::system::error_code ec;
    tcp::endpoint endpoint;
    // A literal address needs no lookup; anything else is resolved, and the first result is the
    // one bound. A failed parse leaves its error in ec, which the resolver call replaces.
    auto address = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoint = tcp::endpoint(address, port);
    } else {
        tcp::resolver resolver(io_);
        auto results = resolver.resolve(host, std::to_string(port), ec);
        if (ec) {
            return ec;
        }
        endpoint = *results.begin();
    }
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor_.bind(endpoint, ec);
    }
    if (!ec && listen) {
        acceptor_.listen(tcp::socket::max_listen_connections, ec);
    }
    if (ec) {
        return ec;
    }
    listening_ = listen;
    return {};
}

tcp::endpoint TcpServer::localEndpoint() const {
    boost::system::error_code ec;
    return acceptor_.local_endpoint(ec);
}

void TcpServer::start() {
    if (listening_) {
        spawn(io_.get_executor(), acceptLoop(), "accept");
    }
}

asio::awaitable<void> TcpServer::acceptLoop() {
    auto tuple = asio::as_tuple(asio::use_awaitable);
    for (;;) {
        auto [ec, socket] = co_await acceptor_.async_accept(tuple);
        // Cancelling or closing the acceptor ends the loop; other failures are retried after a
        // pause, so they do not spin.
        if (ec == asio::error::operation_aborted) {
            co_return;
        }
        if (ec) {
            // Out of descriptors, for example: give the others a moment to end.
            note("accept: " + ec.message());
            asio::steady_timer pause(io_, std::chrono::milliseconds(100));
            co_await pause.async_wait(tuple);
            continue;
        }
        std::string name = "conn " + std::to_string(++connections_);
        boost::system::error_code peerError;
        auto remote = socket.remote_endpoint(peerError);
        note(name + " from " + remote.address().to_string() + ":" + std::to_string(remote.port()));
        auto peer = std::make_shared<StreamPeer<tcp::socket>>(std::move(socket), settings_, name);
        // The task holds a shared pointer to the peer, so the connection outlives this turn of the
        // loop.
        spawn(io_.get_executor(), StreamPeer<tcp::socket>::serve(peer, terminal_, log_), name);
    }
}

}  // namespace morva::sim
