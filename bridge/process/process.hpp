#pragma once
// process of jsonEntity: admits, re-encodes and writes one ECR request, or answers it.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/records/records.hpp"
#include "bridge/status/bridge_status.hpp"

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace morva::bridge {

struct ProcessContext {
    FrameWriter& writer;
    SessionSender& session;
    diag::DebugSwitch& debug;
    // The link's: set while it is re-established (the serial link never sets it).
    const std::atomic<bool>& reconnecting;
    // Requests refused here are counted for the status listener.
    status::Counters& counters;
    // counters.reconnects when a dropped request was last reported on the console; the
    // largest value: never.
    std::uint64_t busyNoticeRound = std::numeric_limits<std::uint64_t>::max();
};

// The console line for the first request dropped during one reconnection.
inline constexpr std::string_view busyDropLine =
    "Request dropped: the terminal link is reconnecting; requests get no reply until it is back\n";

// Runs as one request task on its own copy of the envelope and of the raw message bytes.
// Returns bridge::errc::busy, bridge::errc::notImplemented, or the write/read error. A failed
// write has been logged by the link's write already, each program's link its own way.
boost::asio::awaitable<boost::system::error_code> process(records::jsonEntity request,
                                                          std::string raw, ProcessContext& context);

}  // namespace morva::bridge
