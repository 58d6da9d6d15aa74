#include "platform/tcp_hold.hpp"

namespace platform {

void holdBackSends(boost::asio::ip::tcp::socket&, bool) {}

}  // namespace platform
