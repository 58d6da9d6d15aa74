#pragma once
// The link settings of the Ethernet program, set once by DetectDevice.

#include <string>

namespace morva::link::eth {

struct LinkSettings {
    std::string osName;         // always "windows"
    std::string ip;             // the terminal's address, for the reachability test
    std::string port;           // the terminal's TCP port
    std::string deviceAddress;  // ip, ":", port: what the probe, identification and reader dial
    std::string wsp;            // the WebSocket port, only reported
};

// The option values are taken unchanged, not validated.
LinkSettings makeLinkSettings(std::string ip, std::string port, std::string wsp);

}  // namespace morva::link::eth
