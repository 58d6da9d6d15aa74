#include "bench/relay/peer_under_test.hpp"

#include "tests/support/free_port.hpp"

namespace relaybench {

PeerUnderTest::PeerUnderTest(boost::asio::io_context& io, PeerKind kind,
                             const BridgeCommand& bridge, const std::filesystem::path& dir,
                             Clock::duration startLimit)
    : io_(io),
      kind_(std::move(kind)),
      dir_(dir),
      listener_(io, kind_.handshakes),
      link_(io, kind_.wire) {
    std::filesystem::create_directories(dir_);
    auto ecrPort = testsupport::freeTcpPort();
    process_ =
        startPeer(peerCommand(kind_, bridge, ecrPort, listener_.port()), dir_,
                  kind_.wire == EcrWire::websocketText ? bridge.env : decltype(bridge.env){});
    if (auto failure = runSync(io_, link_.connectEcr(ecrPort, startLimit))) {
        throw std::runtime_error(kind_.name + ": " + *failure);
    }
    auto terminal = runSync(io_, listener_.dataConnection(startLimit));
    if (!terminal) {
        throw std::runtime_error(kind_.name + ": no connection to the terminal");
    }
    link_.attachTerminal(std::move(*terminal));
}

PeerUnderTest::~PeerUnderTest() {
    link_.close();
    listener_.close();
    process_.reset();
    // Let the coroutines see their sockets closed before the objects go.
    io_.poll();
}

RunResult PeerUnderTest::run(const RunSpec& spec) {
    auto before = usage().cpuSeconds;
    auto clientBefore = ownCpuSeconds();
    auto result = runSync(io_, link_.run(spec));
    result.clientCpuSeconds = ownCpuSeconds() - clientBefore;
    result.cpuSeconds = usage().cpuSeconds - before;
    return result;
}

}  // namespace relaybench
