#include "tests/support/free_port.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>

namespace testsupport {

std::uint16_t freeTcpPort() {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(asio::ip::tcp::v6(), ec);
    if (!ec) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
        acceptor.bind({asio::ip::address_v6::any(), 0}, ec);
    }
    if (ec) {
        // No IPv6 on this machine.
        acceptor.close(ec);
        acceptor.open(asio::ip::tcp::v4());
        acceptor.bind({asio::ip::address_v4::any(), 0});
    }
    return acceptor.local_endpoint().port();
}

}  // namespace testsupport
