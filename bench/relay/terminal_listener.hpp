#pragma once
// The terminal's side of the benchmark: listens on 127.0.0.1, answers the bridge's start-up
// probe and identification as the process-level tests' fake terminal does, and hands over the
// first connection after them as the one the traffic runs on. Connections after that one
// (a reconnection) are counted and drained.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>

#include "bench/relay/signal.hpp"

namespace relaybench {

class TerminalListener {
  public:
    // handshakes: how many connections come first for the probe and the identification
    // (2 for the bridge, 0 for a relay).
    TerminalListener(boost::asio::io_context& io, std::size_t handshakes);

    std::uint16_t port() const { return port_; }
    boost::asio::awaitable<std::optional<boost::asio::ip::tcp::socket>> dataConnection(
        std::chrono::steady_clock::duration timeout);
    std::size_t extraConnections() const { return extra_; }
    void close();

  private:
    boost::asio::awaitable<void> acceptLoop();

    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::size_t handshakes_;
    std::size_t accepted_ = 0;
    std::atomic<std::size_t> extra_ = 0;  // read from the main thread
    std::optional<boost::asio::ip::tcp::socket> data_;
    bool handedOver_ = false;
    Signal connected_;
};

}  // namespace relaybench
