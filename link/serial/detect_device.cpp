#include "link/serial/detect_device.hpp"

#include "bridge/diag/cause_line.hpp"
#include "bridge/diag/check_close.hpp"
#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "link/handshake/probe.hpp"
#include "link/serial/command_line.hpp"
#include "link/serial/port_cause.hpp"
#include "util/net.hpp"

namespace morva::link::serial {

using boost::system::error_code;

asio::awaitable<std::pair<std::string, error_code>> comPortFinder(
    std::string osName, FoundPorts& found, link::handshake::PortOpener& opener,
    link::handshake::SerialTimings timings) {
    if (osName != "windows") {
        co_return std::pair{std::string(), error_code(bridge::errc::deviceNotFound)};
    }
    diag::console("\nOS Windows detected.\n");
    for (std::size_t slot = 0; slot < found.size(); ++slot) {
        std::string name = "COM" + std::to_string(slot + 1);
        error_code ec;
        // Only whether it exists and is free: nothing is written or read.
        auto trial = opener.open(name, ec);
        if (ec || !trial) {
            // A port that is not there stays silent; one that is there but refused says why.
            if (isRefusedPort(ec)) {
                diag::consoleCause(opener.openFailureCause(name, ec));
            }
            continue;
        }
        diag::checkClose(*trial);
        found[slot] = name;
        diag::console("Port found:  " + name + "\n");
    }
    for (const std::string& name : found) {
        if (name.empty()) {
            continue;
        }
        if (co_await link::handshake::comPortProbe(name, opener, timings)) {
            co_return std::pair{name, error_code{}};
        }
    }
    co_return std::pair{std::string(), error_code(bridge::errc::deviceNotFound)};
}

asio::awaitable<diag::FatalLine> DetectDevice(const std::vector<std::string>& words,
                                              SerialPortSettings& settings,
                                              SerialDiscovery& discovery,
                                              link::handshake::PortOpener& opener,
                                              link::handshake::SerialTimings timings) {
    discovery.osName = "windows";
    ComPortChoice choice = readComPortWords(words);
    switch (choice.kind) {
        case ComPortChoice::Kind::bad:
            co_return std::string(choice.fatalText);
        case ComPortChoice::Kind::search: {
            diag::console("Параметры командной строки не заданы.\nИспользую автоопределение.\n");
            auto [name, ec] =
                co_await comPortFinder(discovery.osName, discovery.foundPorts, opener, timings);
            if (ec) {
                co_return ec.message();
            }
            diag::log("Device found at port", name);
            settings.portName = name;
            co_return std::nullopt;
        }
        case ComPortChoice::Kind::given:
            settings.portName = choice.portName;
            if (!co_await link::handshake::comPortProbe(settings.portName, opener, timings)) {
                co_return std::string("Device not found");
            }
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

}  // namespace morva::link::serial
