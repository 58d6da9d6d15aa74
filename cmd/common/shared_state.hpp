#pragma once
// The state a program's tasks share: one object per process, passed by reference. Only what
// both programs have; each link keeps its own.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/trace.hpp"
#include "bridge/status/bridge_status.hpp"
#include "front/buff_handler.hpp"
#include "front/current_session.hpp"
#include "front/held_answers.hpp"
#include "front/tls_server.hpp"

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>

namespace morva::cmd {

struct SharedState {
    explicit SharedState(boost::asio::io_context& context)
        : io(context), tracer(debug), forwarder(session) {}
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    boost::asio::io_context& io;
    // Flipped by the "debug" service message, read by every trace call.
    diag::DebugSwitch debug;
    // "trace.log" in the current directory.
    diag::Tracer tracer;
    // The most recently opened ECR session.
    front::CurrentSession session;
    // What the link's reader hands the terminal's messages to.
    front::BuffHandler forwarder;
    // Link state and counters, for the status listener.
    status::BridgeStatus status;
    // The port's certificate and key, with -tls-cert and -tls-key.
    std::unique_ptr<front::TlsServer> tls;
    // The terminal messages kept for the next session, with -hold-answers.
    std::optional<front::HeldAnswers> held;
    // -status ADDRESS:PORT, when given.
    std::optional<std::string> statusAddress;
};

}  // namespace morva::cmd
