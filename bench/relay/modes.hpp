#pragma once
// The benchmark's two modes; each prints its figures and returns the exit status (1 when a
// message was lost, reordered or damaged, or a peer could not be run).

#include "bench/relay/peers.hpp"

#include <filesystem>

namespace relaybench {

struct ComparativeOptions {
    int rounds = 5;
    std::size_t sequential = 2000;
    std::size_t pipelined = 20000;
    // Pipelined messages sent and not yet arrived, at most; 0: all of them, back to back.
    std::size_t window = 0;
    // Pipelined messages written per call: 1 is one message per write, as a terminal writes
    // its answers; more makes a sender that is no longer the limit of a fast peer.
    std::size_t batch = 1;
    std::vector<std::string> peers{"socat", "websockify", "bridge", "bridge-tls"};
    BridgeCommand bridge;
    std::filesystem::path dir;
};

struct SoakOptions {
    std::size_t messages = 1'000'000;
    std::size_t window = 256;
    std::size_t sampleEvery = 100'000;
    bool inTurn = false;  // all requests first, then all terminal messages
    BridgeCommand bridge;
    std::filesystem::path dir;
};

int runComparative(const ComparativeOptions& options);
int runSoak(const SoakOptions& options);

}  // namespace relaybench
