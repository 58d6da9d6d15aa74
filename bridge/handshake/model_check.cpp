/*
 * Both overloads complete at once and use none of their arguments.
 */
#include "bridge/handshake/model_check.hpp"

namespace handshake {

boost::asio::awaitable<void> ModelCheck(const TcpEnv&) {
    co_return;
}

boost::asio::awaitable<void> ModelCheck(std::string, PortOpener&, SerialTimings) {
    co_return;
}

}  // namespace handshake
