// morva-term-sim: a stand-in for the card-payment terminal, over TCP or a pseudo-terminal.

#include "sim/console.hpp"
#include "sim/options.hpp"
#include "sim/pty_port.hpp"
#include "sim/scenario_reader.hpp"
#include "sim/spawn.hpp"
#include "sim/stream_peer.hpp"
#include "sim/tcp_server.hpp"
#include "sim/terminal.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

namespace morva::sim {
namespace {

// The line scripts and tests wait for.
void ready(const std::string& where) {
    std::cout << "morva-term-sim listening on " << where << std::endl;
}

void refusing(const std::string& where) {
    std::cout << "morva-term-sim refusing on " << where << std::endl;
}

int run(const SimOptions& options, Scenario scenario) {
    asio::io_context io;
    FrameLog log;
    std::string errorText;
    if (!options.logFile.empty() && !log.open(options.logFile, errorText)) {
        note("cannot open the log: " + errorText);
        return 1;
    }

    TerminalSettings terminalSettings;
    terminalSettings.answers = {options.vendor, options.model, !options.noIdentify};
    terminalSettings.cardDelay = options.cardDelay;
    terminalSettings.silent = options.silent;
    terminalSettings.scenario = std::move(scenario);
    Terminal terminal(io.get_executor(), terminalSettings);

    PeerSettings peerSettings;
    peerSettings.pieces = options.pieces;
    peerSettings.joined = options.joined;
    peerSettings.closeAfter = options.closeAfter;

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        if (!ec) {
            io.stop();
        }
    });

    // Declared here so that the link is removed only after the loop has ended.
    std::optional<PtyPort> pty;
    std::optional<TcpServer> tcp;
    if (!options.ptyLink.empty()) {
        pty.emplace();
        if (auto ec = pty->open(options.ptyLink, !options.refuse)) {
            note("pseudo-terminal " + options.ptyLink + ": " + ec.message());
            return 1;
        }
        if (options.refuse) {
            refusing(options.ptyLink);
        } else {
            using Master = asio::posix::stream_descriptor;
            peerSettings.keepReading = true;
            auto peer =
                std::make_shared<StreamPeer<Master>>(pty->takeMaster(io), peerSettings, "pty");
            spawn(io.get_executor(), StreamPeer<Master>::serve(peer, terminal, log), "pty");
            ready(options.ptyLink + " (" + pty->slavePath() + ")");
        }
    } else {
        std::string host;
        unsigned short port = 0;
        splitHostPort(options.listen, host, port);
        tcp.emplace(io, terminal, log, peerSettings);
        if (auto ec = tcp->open(host, port, !options.refuse)) {
            note("listen " + options.listen + ": " + ec.message());
            return 1;
        }
        auto endpoint = tcp->localEndpoint();
        std::string where = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                       : endpoint.address().to_string();
        where += ":" + std::to_string(endpoint.port());
        tcp->start();
        if (options.refuse) {
            refusing(where);
        } else {
            ready(where);
        }
    }
    io.run();
    note("stopped");
    return 0;
}

}  // namespace
}  // namespace morva::sim

int main(int argc, char** argv) {
    using namespace morva::sim;
    // A reader of our standard output that went away must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = parseOptions(args);
    if (std::holds_alternative<HelpRequested>(parsed)) {
        std::cout << usageText();
        return 0;
    }
    if (auto* error = std::get_if<OptionError>(&parsed)) {
        std::cerr << "morva-term-sim: " << error->text << "\n" << usageText();
        return 2;
    }
    const auto& options = std::get<SimOptions>(parsed);
    Scenario scenario;
    if (!options.scenarioFile.empty()) {
        auto loaded = loadScenario(options.scenarioFile);
        if (auto* error = std::get_if<ScenarioError>(&loaded)) {
            std::cerr << "morva-term-sim: " << error->text() << "\n";
            return 2;
        }
        scenario = std::get<Scenario>(std::move(loaded));
        if (!options.ptyLink.empty() && scenario.closingLine > 0) {
            ScenarioError error{options.scenarioFile, scenario.closingLine,
                                "\"close\" works in TCP mode only"};
            std::cerr << "morva-term-sim: " << error.text() << "\n";
            return 2;
        }
    }
    try {
        return run(options, std::move(scenario));
    } catch (const std::exception& failure) {
        note(std::string("failed: ") + failure.what());
        return 1;
    }
}
