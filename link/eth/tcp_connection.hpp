#pragma once
// The reader's TCP connection as the outbox's writer sees it.

#include "link/common/outbox.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace morva::link::eth {

class TcpConnection final : public link::OutboxConnection {
  public:
    explicit TcpConnection(std::shared_ptr<boost::asio::ip::tcp::socket> socket)
        : socket_(std::move(socket)) {}

    // One non-blocking gathered write: a connection that has failed reports it here, where
    // waiting for a readiness event could wait for one that never comes again.
    boost::asio::awaitable<std::pair<boost::system::error_code, std::size_t>> write(
        std::span<const boost::asio::const_buffer> buffers) override;
    boost::asio::awaitable<boost::system::error_code> waitWritable() override;
    void close() override;

  private:
    std::shared_ptr<boost::asio::ip::tcp::socket> socket_;
};

}  // namespace morva::link::eth
