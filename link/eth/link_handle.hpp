#pragma once
// The last connection made to the device address.

#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace morva::link::eth {

// Every connect to the device address sets its connection here (probe, identification,
// link reader), so that the exit step closes whichever stands. The link owns it; frames are
// written only on the reader's own connection. One io_context thread: a plain holder.
class TcpLinkHandle {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    std::shared_ptr<Socket> current() const { return socket_; }
    void set(std::shared_ptr<Socket> socket) { socket_ = std::move(socket); }

  private:
    std::shared_ptr<Socket> socket_;
};

}  // namespace morva::link::eth
