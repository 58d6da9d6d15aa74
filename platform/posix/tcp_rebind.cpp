#include "platform/tcp_rebind.hpp"

namespace morva::platform {

boost::system::error_code allowRestartBind(boost::asio::ip::tcp::acceptor& acceptor) {
    boost::system::error_code ec;
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
    return ec;
}

}  // namespace morva::platform
