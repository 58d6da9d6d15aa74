#pragma once
// Writes to one socket in the order they were asked for, one write call per message, when
// two coroutines write to it: the sender, and the reader answering the server's pings.

#include "bench/relay/signal.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <deque>
#include <functional>
#include <string>

namespace relaybench {

class Outbox {
  public:
    // One whole write of the bytes to the stream.
    using Write =
        std::function<boost::asio::awaitable<boost::system::error_code>(const std::string&)>;

    explicit Outbox(boost::asio::ip::tcp::socket& socket);
    Outbox(const boost::asio::any_io_executor& executor, Write write)
        : executor_(executor), write_(std::move(write)), idle_(executor) {}

    // Writes bytes (after whatever is queued) and returns when they are written.
    boost::asio::awaitable<boost::system::error_code> send(std::string bytes);
    // Queues bytes and returns at once.
    void post(std::string bytes);

  private:
    boost::asio::awaitable<boost::system::error_code> writeQueued();
    boost::asio::awaitable<void> flush();

    boost::asio::any_io_executor executor_;
    Write write_;
    std::deque<std::string> queue_;
    bool writing_ = false;
    Signal idle_;
};

}  // namespace relaybench
