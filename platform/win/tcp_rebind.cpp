/*
 * Sets no option on the acceptor and reports success.
 */
#include "platform/tcp_rebind.hpp"

namespace morva::platform {

boost::system::error_code allowRestartBind(boost::asio::ip::tcp::acceptor&) {
    return {};
}

}  // namespace morva::platform
