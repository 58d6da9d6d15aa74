#pragma once
// TCP mode: accepts any number of connections, each served on its own.

#include "sim/console.hpp"
#include "sim/stream_peer.hpp"
#include "sim/terminal.hpp"
#include "util/net.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace morva::sim {

class TcpServer {
  public:
    TcpServer(asio::io_context& io, Terminal& terminal, FrameLog& log, PeerSettings settings);

    // Binds HOST:PORT and, unless refusing, listens. A bound socket that does not listen
    // keeps the port ours while every connect to it is refused.
    boost::system::error_code open(const std::string& host, unsigned short port, bool listen);
    asio::ip::tcp::endpoint localEndpoint() const;

    // Starts accepting (only when listening).
    void start();

  private:
    asio::awaitable<void> acceptLoop();

    asio::io_context& io_;
    Terminal& terminal_;
    FrameLog& log_;
    PeerSettings settings_;
    asio::ip::tcp::acceptor acceptor_;
    bool listening_ = false;
    unsigned connections_ = 0;
};

}  // namespace morva::sim
