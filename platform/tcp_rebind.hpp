#pragma once
// Letting a restarted server bind its port again at once.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace morva::platform {

// POSIX: SO_REUSEADDR, which there only lets a restarted server bind past its old
// connections still in TIME_WAIT. Windows: nothing, since the same option there would let a
// second server take a port already in use. Call between open and bind.
boost::system::error_code allowRestartBind(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace morva::platform
