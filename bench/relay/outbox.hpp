#pragma once
// Writes to one socket in the order they were asked for, one write call per message, when
// two coroutines write to it: the sender, and the reader answering the server's pings.

#include "bench/relay/signal.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <deque>
#include <string>

namespace relaybench {

class Outbox {
  public:
    explicit Outbox(boost::asio::ip::tcp::socket& socket)
        : socket_(socket), idle_(socket.get_executor()) {}

    // Writes bytes (after whatever is queued) and returns when they are written.
    boost::asio::awaitable<boost::system::error_code> send(std::string bytes);
    // Queues bytes and returns at once.
    void post(std::string bytes);

  private:
    boost::asio::awaitable<boost::system::error_code> writeQueued();
    boost::asio::awaitable<void> flush();

    boost::asio::ip::tcp::socket& socket_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    Signal idle_;
};

}  // namespace relaybench
