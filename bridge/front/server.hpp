#pragma once
// The ECR front's HTTP server: "/echo" to MainHandler, everything else to Home.

#include "bridge/front/current_session.hpp"
#include "bridge/process/process.hpp"
#include "platform/async_lock.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace front {

// What the front shares between its connections; one per program, living as long as it.
struct FrontContext {
    FrontContext(const boost::asio::any_io_executor& executor,
                 bridge::ProcessContext& processContext, CurrentSession& currentSession)
        : process(processContext), session(currentSession), sessionLock(executor) {}

    // Handed to every request task.
    bridge::ProcessContext& process;
    CurrentSession& session;
    // Held by MainHandler for a whole session: one ECR at a time; the next handshake waits
    // unanswered until it is released.
    platform::AsyncLock sessionLock;
    // Told the port actually bound once listening has begun (tests serve on "0").
    std::function<void(std::uint16_t)> onListening;
};

// Serves HTTP on all local addresses at `port` (decimal text), one coroutine per connection,
// with no read, write or idle time-outs. Returns only when serving fails: a port text that is
// not a number, a port in use, a failed accept. The caller logs the error and ends the process.
boost::asio::awaitable<boost::system::error_code> serveHttp(std::string port,
                                                            FrontContext& context);

}  // namespace front
