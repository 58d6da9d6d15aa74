#pragma once
// process of jsonEntity: admits, re-encodes and writes one ECR request, or answers it.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/records/records.hpp"

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace bridge {

struct ProcessContext {
    FrameWriter& writer;
    SessionSender& session;
    diag::DebugSwitch& debug;
    const std::atomic<bool>& reconnecting;
    // The Ethernet program logs a failed write as "conn.Write: %v"; the serial write path
    // logs its own failures.
    bool logWriteFailures;
};

// Runs as one request task on its own copy of the envelope and of the raw message bytes.
// Returns diag::errc::busy, diag::errc::notImplemented, or the write/read error.
boost::asio::awaitable<boost::system::error_code> process(records::jsonEntity request,
                                                          std::string raw, ProcessContext& context);

}  // namespace bridge
