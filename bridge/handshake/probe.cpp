#include "bridge/handshake/probe.hpp"

namespace handshake {

boost::asio::awaitable<bool> connectionProbe(const TcpEnv&, std::optional<std::int32_t>) {
    co_return false;
}

boost::asio::awaitable<bool> comPortProbe(std::string, PortOpener&, SerialTimings) {
    co_return false;
}

}  // namespace handshake
