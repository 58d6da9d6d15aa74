#pragma once
// The opt-in status listener of both programs (-status ADDRESS:PORT).

#include "cmd/common/shared_state.hpp"
#include "front/host_policy.hpp"

namespace morva::cmd {

// When -status was given: binds the listener at once and serves it on the program's
// io_context, with the front's host names. An address that cannot be bound ends the process
// with its log line and status 1, since the operator asked for the listener. The first step of
// both start-up sequences, so that a bridge still looking for its terminal shows it.
void startStatusListener(SharedState& state, const front::HostPolicy& hosts);

}  // namespace morva::cmd
