#include "platform/tcp_hold.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace morva::platform {

void holdBackSends(boost::asio::ip::tcp::socket& socket, bool on) {
    const int value = on ? 1 : 0;
    // Best effort: without it every message is still sent, in its own segment.
    ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

}  // namespace morva::platform
