#pragma once
// A started peer with both ends of the benchmark connected to it, and a way to run the
// benchmark's coroutines from the main thread (everything runs on that one thread).

#include "bench/relay/peers.hpp"
#include "bench/relay/proc_usage.hpp"
#include "bench/relay/terminal_listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <optional>
#include <stdexcept>

namespace relaybench {

template <class T>
T runSync(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
    std::optional<T> out;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        failure = e;
        out = std::move(value);
    });
    while (!out && !failure) {
        if (io.run_one() == 0) {
            throw std::runtime_error("nothing left to run");
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*out);
}

class PeerUnderTest {
  public:
    // Starts the peer in dir and connects both ends; throws with the reason when it cannot.
    PeerUnderTest(boost::asio::io_context& io, PeerKind kind, const BridgeCommand& bridge,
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
    boost::asio::io_context& io_;
    PeerKind kind_;
    std::filesystem::path dir_;
    TerminalListener listener_;
    RelayLink link_;
    std::unique_ptr<testsupport::Process> process_;
};

}  // namespace relaybench
