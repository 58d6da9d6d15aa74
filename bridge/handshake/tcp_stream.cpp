/*
 * Keeps a read deadline and closes the socket; write and read return operation_not_supported at
 * once, and read reports zero bytes.
 */
#include "bridge/handshake/tcp_stream.hpp"

namespace handshake {

boost::system::error_code TcpStream::setReadDeadline(std::chrono::steady_clock::time_point when) {
    // Only stored here, so setting it cannot fail.
    deadline_ = when;
    return {};
}

boost::asio::awaitable<boost::system::error_code> TcpStream::write(boost::asio::const_buffer) {
    co_return boost::asio::error::operation_not_supported;
}

boost::asio::awaitable<ReadResult> TcpStream::read(boost::asio::mutable_buffer) {
    co_return ReadResult{boost::asio::error::operation_not_supported, 0};
}

boost::system::error_code TcpStream::close() {
    boost::system::error_code ec;
    // This overload reports through ec instead of throwing.
    socket_->close(ec);
    return ec;
}

std::string localAddress(const boost::asio::ip::tcp::socket&) {
    return {};
}

}  // namespace handshake
