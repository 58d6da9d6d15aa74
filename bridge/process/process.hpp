#pragma once
// process of jsonEntity: admits, re-encodes and writes one ECR request, or answers it.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/records/records.hpp"
#include "bridge/status/bridge_status.hpp"

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace bridge {

struct ProcessContext {
    FrameWriter& writer;
    SessionSender& session;
    diag::DebugSwitch& debug;
    // The link's: set while it is re-established (the serial link never sets it).
    const std::atomic<bool>& reconnecting;
    // Requests refused here are counted for the status listener.
    status::Counters& counters;
};

// Runs as one request task on its own copy of the envelope and of the raw message bytes.
// Returns diag::errc::busy, diag::errc::notImplemented, or the write/read error. A failed
// write has been logged by the link's write already, each program's link its own way.
boost::asio::awaitable<boost::system::error_code> process(records::jsonEntity request,
                                                          std::string raw, ProcessContext& context);

}  // namespace bridge
