#pragma once
// The connect attempts and the answer reading shared by the TCP probe and the TCP
// identification.

#include "bridge/diag/stop_watch.hpp"
#include "link/eth/tcp_env.hpp"
#include "link/eth/tcp_stream.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace morva::link::eth {

struct Connected {
    // The refused connect's error, or bridge::errc::connectionTimeout once the limit is reached.
    boost::system::error_code ec;
    std::unique_ptr<TcpStream> stream;  // set when ec is not
};

// Attempts until one succeeds, one is refused (its error text contains "refused"), or the
// watch shows at least limit after a failed attempt ("Timeout error" and a pause after each
// other failure). The connection, once it stands, goes into env.link.
boost::asio::awaitable<Connected> connectWithRetry(const TcpEnv& env,
                                                   std::chrono::milliseconds limit,
                                                   const diag::StopWatch& watch);

// The console line after "Timeout error": what the operating system said of the attempt.
std::string connectCauseLine(const std::string& address, const boost::system::error_code& ec);

// After the frame has gone out: the pause, the watch restarted (the answer time limit counts
// from here), the read deadline set once, then the answer; nothing when the limit passed.
boost::asio::awaitable<std::optional<std::string>> readTcpAnswer(TcpStream& stream,
                                                                 const TcpTimings& timings,
                                                                 diag::StopWatch& watch);

}  // namespace morva::link::eth
