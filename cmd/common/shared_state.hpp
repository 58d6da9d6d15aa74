#pragma once
// The state a program's tasks share: one object per process, passed by reference.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/trace.hpp"
#include "bridge/front/current_session.hpp"
#include "bridge/handshake/link_handle.hpp"
#include "bridge/process/terminal_queue.hpp"
#include "bridge/status/bridge_status.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <optional>
#include <string>

namespace cmd {

struct SharedState {
    SharedState(boost::asio::io_context& context, diag::TraceFailures failures)
        : io(context), tracer(debug, failures), queue(context, 0) {}
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    boost::asio::io_context& io;
    // Flipped by the "debug" service message, read by every trace call.
    diag::DebugSwitch debug;
    // Set by the Ethernet reconnection; requests are refused while it is.
    std::atomic<bool> reconnecting{false};
    // "trace.log" in the current directory.
    diag::Tracer tracer;
    // Link reader to forwarder, a rendezvous.
    bridge::TerminalQueue queue;
    // The most recently opened ECR session.
    front::CurrentSession session;
    // Link state and counters, for the status listener.
    status::BridgeStatus status;
    // -status ADDRESS:PORT, when given.
    std::optional<std::string> statusAddress;
    // The Ethernet program's terminal connection (probe, identification, link reader).
    handshake::TcpLinkHandle tcpLink;
    // The exit step's close of the terminal link; the TCP connection unless a program puts
    // its own link here.
    std::function<boost::system::error_code()> closeLink = [this] { return closeTcpLink(); };

    boost::system::error_code closeTcpLink() {
        boost::system::error_code ec;
        if (auto socket = tcpLink.load(); socket && socket->is_open()) {
            socket->close(ec);
        }
        return ec;
    }
};

}  // namespace cmd
