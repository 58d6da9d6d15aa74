#pragma once
// Choosing the terminal's port at start-up: the one given on the command line, or the first
// of COM1 to COM10 that answers the probe.

#include "bridge/diag/fatal_line.hpp"
#include "link/handshake/stream.hpp"
#include "link/handshake/timings.hpp"
#include "link/serial/port_settings.hpp"

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <string>
#include <utility>
#include <vector>

namespace morva::link::serial {

// The ports the search could open, each at the slot of its number minus one; never cleared.
using FoundPorts = std::array<std::string, 10>;

// What discovery keeps for the life of the process.
struct SerialDiscovery {
    std::string osName;  // "windows", set by DetectDevice
    FoundPorts foundPorts;
};

// Trial-opens COM1 to COM10 ("Port found:  COMn" for each that opens), then probes the
// found ones in slot order. The first that accepts the probe, or bridge::errc::deviceNotFound.
boost::asio::awaitable<std::pair<std::string, boost::system::error_code>> comPortFinder(
    std::string osName, FoundPorts& found, link::handshake::PortOpener& opener,
    link::handshake::SerialTimings timings = {});

// words: the command line after the program's name. Fills in settings.portName, or gives
// the fatal line of a bad command line, "device not found" (search) or "Device not found"
// (the given port did not answer).
boost::asio::awaitable<diag::FatalLine> DetectDevice(const std::vector<std::string>& words,
                                                     SerialPortSettings& settings,
                                                     SerialDiscovery& discovery,
                                                     link::handshake::PortOpener& opener,
                                                     link::handshake::SerialTimings timings = {});

}  // namespace morva::link::serial
