#include "link/eth/reachability.hpp"

namespace morva::link::eth {

std::string echoSocketCauseLine(const boost::system::error_code& socketError) {
    return "ICMP echo socket cannot be opened (" + socketError.message() +
           "): the terminal's reachability cannot be tested, so every request is dropped as "
           "\"disconnection\". Run the bridge with CAP_NET_RAW (setcap cap_net_raw+ep on the "
           "program, or AmbientCapabilities=CAP_NET_RAW in its systemd unit), or admit its group "
           "in net.ipv4.ping_group_range.";
}

}  // namespace morva::link::eth
