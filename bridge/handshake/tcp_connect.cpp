/*
 * Both connectTcp overloads report operation_not_supported as a returned value and leave the
 * socket untouched; the connector class hands that result on.
 */
#include "bridge/handshake/tcp_connect.hpp"

namespace handshake {

boost::asio::awaitable<boost::system::error_code> AsioTcpConnector::connect(
    boost::asio::ip::tcp::socket& socket, const std::string& address,
    std::chrono::steady_clock::duration timeout) {
    co_return co_await connectTcp(socket, address, timeout);
}

// The error does not speak of a refusal, so connectWithRetry pauses and tries again until its
// limit instead of stopping at the first attempt.
boost::asio::awaitable<boost::system::error_code> connectTcp(boost::asio::ip::tcp::socket&,
                                                             const std::string&,
                                                             std::chrono::steady_clock::duration) {
    co_return boost::asio::error::operation_not_supported;
}

boost::asio::awaitable<boost::system::error_code> connectTcp(boost::asio::ip::tcp::socket&,
                                                             const std::string&) {
    co_return boost::asio::error::operation_not_supported;
}

}  // namespace handshake
