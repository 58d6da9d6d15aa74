#include "link/eth/settings.hpp"

namespace morva::link::eth {

LinkSettings makeLinkSettings(std::string ip, std::string port, std::string wsp) {
    LinkSettings s;
    s.osName = "windows";
    s.deviceAddress = ip + ":" + port;
    s.ip = std::move(ip);
    s.port = std::move(port);
    s.wsp = std::move(wsp);
    return s;
}

}  // namespace morva::link::eth
