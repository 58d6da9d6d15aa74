#pragma once
// The reference to the terminal link's current TCP connection.

#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace handshake {

// Every connect to the device address stores its connection here (probe, identification,
// link reader); the write path loads it afresh for every attempt and the exit step closes
// it. All tasks run on one io_context thread, so a store or load is always whole.
class TcpLinkHandle {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    std::shared_ptr<Socket> load() const { return socket_; }
    void store(std::shared_ptr<Socket> socket) { socket_ = std::move(socket); }

  private:
    std::shared_ptr<Socket> socket_;
};

}  // namespace handshake
