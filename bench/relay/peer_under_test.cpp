/*
 * Puts one peer between the two ends of the benchmark, measures runs through it and takes it down
 * again. The listener comes first because its port goes on the peer's command line; then the
 * process starts, the ECR connects and the terminal's data connection is handed to the link. Work
 * on either end is passed to that end's thread.
 */
#include "bench/relay/peer_under_test.hpp"

#include "tests/support/free_port.hpp"

namespace relaybench {

PeerUnderTest::PeerUnderTest(ClientThreads& threads, PeerKind kind, const BridgeCommand& bridge,
                             const std::filesystem::path& dir, Clock::duration startLimit)
    : threads_(threads),
      kind_(std::move(kind)),
      dir_(dir),
      listener_(threads.terminal(), kind_.handshakes),
      link_(threads.ecr(), threads.terminal(), kind_.wire, kind_.tls) {
    std::filesystem::create_directories(dir_);
    auto ecrPort = testsupport::freeTcpPort();
    // Only the bridge, with or without TLS, is given bridge.env; the other peers get an empty
    // list.
    process_ =
        startPeer(peerCommand(kind_, bridge, ecrPort, listener_.port()), dir_,
                  kind_.wire == EcrWire::websocketText ? bridge.env : decltype(bridge.env){});
    if (auto failure = runOn(threads_.ecr(), link_.connectEcr(ecrPort, startLimit))) {
        throw std::runtime_error(kind_.name + ": " + *failure);
    }
    auto terminal = runOn(threads_.terminal(), listener_.dataConnection(startLimit));
    if (!terminal) {
        throw std::runtime_error(kind_.name + ": no connection to the terminal");
    }
    callOn(threads_.terminal(), [&] { link_.attachTerminal(std::move(*terminal)); });
}

PeerUnderTest::~PeerUnderTest() {
    link_.close();
    callOn(threads_.terminal(), [this] { listener_.close(); });
    // The accept loop sees its acceptor closed before the listener goes.
    callOn(threads_.terminal(), [] {});
    process_.reset();
}

RunResult PeerUnderTest::run(const RunSpec& spec) {
    auto before = usage().cpuSeconds;
    // Read inside the two readings of the peer's usage, so the client's figure leaves out the cost
    // of taking them.
    auto clientBefore = ownCpuSeconds();
    auto result = link_.run(spec);
    result.clientCpuSeconds = ownCpuSeconds() - clientBefore;
    result.cpuSeconds = usage().cpuSeconds - before;
    return result;
}

}  // namespace relaybench
