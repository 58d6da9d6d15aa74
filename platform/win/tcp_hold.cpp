/*
 * Holding sends back does nothing here; socket and flag are ignored.
 */
#include "platform/tcp_hold.hpp"

namespace morva::platform {

void holdBackSends(boost::asio::ip::tcp::socket&, bool) {}

}  // namespace morva::platform
