#include "link/eth/tcp_connection.hpp"

#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::link::eth {

using boost::system::error_code;

asio::awaitable<std::pair<error_code, std::size_t>> TcpConnection::write(
    std::span<const asio::const_buffer> buffers) {
    error_code ec;
    if (!socket_->non_blocking()) {
        socket_->non_blocking(true, ec);
        if (ec) {
            co_return std::pair{ec, std::size_t{0}};
        }
    }
    const std::size_t n = socket_->write_some(buffers, ec);
    if (!ec && n < asio::buffer_size(buffers)) {
        ec = asio::error::would_block;
    }
    co_return std::pair{ec, n};
}

asio::awaitable<error_code> TcpConnection::waitWritable() {
    auto [ec] = co_await socket_->async_wait(asio::ip::tcp::socket::wait_write,
                                             asio::as_tuple(asio::use_awaitable));
    co_return ec;
}

void TcpConnection::close() {
    error_code ignored;
    socket_->close(ignored);
}

}  // namespace morva::link::eth
