#pragma once
// The programs under test, started with their standard output and error sent to files in a
// directory of their own, as a service manager does, so that every line they write costs what
// it costs in a shop.

#include "bench/relay/relay_link.hpp"
#include "tests/support/process.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace relaybench {

struct PeerKind {
    std::string name;
    EcrWire wire;
    std::size_t handshakes;  // connections the peer opens to the terminal before the traffic
    bool tls = false;        // the ECR's WebSocket over TLS (the bridge with a certificate)
    std::vector<std::string> extraArgs = {};
};

struct BridgeCommand {
    std::vector<std::string> launcher;  // e.g. {"wine"}; empty for a native program
    std::string program;
    std::vector<std::string> extraArgs;
    std::vector<std::pair<std::string, std::string>> env;
};

// A Wine prefix of its own in dir, with a persistent wineserver for the run (without one, the
// server a program starts inherits its output, and each start costs seconds).
class WineServer {
  public:
    explicit WineServer(const std::filesystem::path& dir);
    ~WineServer();
    WineServer(const WineServer&) = delete;
    WineServer& operator=(const WineServer&) = delete;
    const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }

  private:
    void run(std::vector<std::string> command);
    std::vector<std::pair<std::string, std::string>> env_;
};

PeerKind socatKind();
PeerKind websockifyKind();
PeerKind bridgeKind(const BridgeCommand& bridge);
// The bridge with -tls-cert and -tls-key: the same client over wss. Makes a self-signed pair in
// dir.
PeerKind bridgeTlsKind(const BridgeCommand& bridge, const std::filesystem::path& dir);

// The command line of a peer listening for the ECR on ecrPort and relaying to terminalPort.
std::vector<std::string> peerCommand(const PeerKind& kind, const BridgeCommand& bridge,
                                     std::uint16_t ecrPort, std::uint16_t terminalPort);

// Runs the command in dir, its output in dir/stdout.log and dir/stderr.log. The process is the
// program itself (the shell that redirects replaces itself with it), so its pid is the one to
// measure.
std::unique_ptr<testsupport::Process> startPeer(
    const std::vector<std::string>& command, const std::filesystem::path& dir,
    const std::vector<std::pair<std::string, std::string>>& env);

// "N lines (B bytes) on standard output, M lines (C bytes) on standard error".
std::string outputSummary(const std::filesystem::path& dir);

}  // namespace relaybench
