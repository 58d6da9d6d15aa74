#pragma once
// A TCP connection as a handshake Stream, with a read deadline that is set once.

#include "link/handshake/stream.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace morva::link::eth {

class TcpStream final : public link::handshake::Stream {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    explicit TcpStream(std::shared_ptr<Socket> socket) : socket_(std::move(socket)) {}

    // Once the instant has passed, every read fails at once with
    // boost::asio::error::timed_out; a read still waiting then is cut off with that error.
    boost::system::error_code setReadDeadline(std::chrono::steady_clock::time_point when);

    boost::asio::awaitable<boost::system::error_code> write(
        boost::asio::const_buffer buffer) override;
    boost::asio::awaitable<link::handshake::ReadResult> read(
        boost::asio::mutable_buffer buffer) override;
    using link::handshake::Stream::close;
    boost::system::error_code close() override;

    Socket& socket() { return *socket_; }

  private:
    std::shared_ptr<Socket> socket_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// The connection's local address, "IP:port" ("[IPv6]:port" for IPv6); empty text when the
// socket has none.
std::string localAddress(const boost::asio::ip::tcp::socket& socket);

}  // namespace morva::link::eth
