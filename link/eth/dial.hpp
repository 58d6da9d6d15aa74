#pragma once
// TCP connect to an address given as one text, "host:port".

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <string>
#include <utility>

namespace eth {

using TcpSocket = boost::asio::ip::tcp::socket;

// Splits at the last colon; an empty host means this machine, "[v6]:port" is accepted.
// No time-out of its own: the operating system's connect time-out applies. The socket is
// returned also on failure (closed), so a caller can store whatever it got.
boost::asio::awaitable<std::pair<boost::system::error_code, std::shared_ptr<TcpSocket>>> dial(
    std::string address);

// "127.0.0.1:40312", "[::1]:40312": the connection's local address, or the error text.
std::string localAddress(const TcpSocket& socket);

}  // namespace eth
