#pragma once
// Connecting to the device address ("host:port" as one text).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <string>

namespace morva::link::eth {

// One connect attempt. The handshakes take it as an interface so that a test can stand in
// for a host that never answers.
class TcpConnector {
  public:
    virtual ~TcpConnector() = default;

    // Connects the (closed) socket to address within timeout; boost::asio::error::timed_out
    // when the time-out passes first. A refused connect gives an error whose text contains
    // "refused".
    virtual boost::asio::awaitable<boost::system::error_code> connect(
        boost::asio::ip::tcp::socket& socket, const std::string& address,
        std::chrono::steady_clock::duration timeout) = 0;
};

// The real thing, over connectTcp.
class AsioTcpConnector final : public TcpConnector {
  public:
    boost::asio::awaitable<boost::system::error_code> connect(
        boost::asio::ip::tcp::socket& socket, const std::string& address,
        std::chrono::steady_clock::duration timeout) override;
};

// Resolves "host:port" (numeric addresses directly, names through the resolver) and connects.
// A text without a port gives boost::asio::error::invalid_argument.
boost::asio::awaitable<boost::system::error_code> connectTcp(
    boost::asio::ip::tcp::socket& socket, const std::string& address,
    std::chrono::steady_clock::duration timeout);

// The same with the operating system's own connect time-out.
boost::asio::awaitable<boost::system::error_code> connectTcp(boost::asio::ip::tcp::socket& socket,
                                                             const std::string& address);

}  // namespace morva::link::eth
