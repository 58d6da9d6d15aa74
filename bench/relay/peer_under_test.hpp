#pragma once
// A started peer with both ends of the benchmark connected to it.

#include "bench/relay/client_threads.hpp"
#include "bench/relay/peers.hpp"
#include "bench/relay/proc_usage.hpp"
#include "bench/relay/terminal_listener.hpp"

namespace relaybench {

class PeerUnderTest {
  public:
    // Starts the peer in dir and connects both ends; throws with the reason when it cannot.
    PeerUnderTest(ClientThreads& threads, PeerKind kind, const BridgeCommand& bridge,
                  const std::filesystem::path& dir, Clock::duration startLimit);
    ~PeerUnderTest();

    const PeerKind& kind() const { return kind_; }
    int pid() const { return process_->pid(); }
    Usage usage() const { return treeUsage(pid()); }
    RelayLink& link() { return link_; }
    std::size_t extraTerminalConnections() const { return listener_.extraConnections(); }
    const std::filesystem::path& dir() const { return dir_; }

    // A run, with the peer's CPU time around it.
    RunResult run(const RunSpec& spec);

  private:
    ClientThreads& threads_;
    PeerKind kind_;
    std::filesystem::path dir_;
    TerminalListener listener_;
    RelayLink link_;
    std::unique_ptr<testsupport::Process> process_;
};

}  // namespace relaybench
