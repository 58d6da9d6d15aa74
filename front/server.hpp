#pragma once
// The ECR front's HTTP server: "/echo" to MainHandler, everything else to Home.

#include "bridge/process/process.hpp"
#include "bridge/status/bridge_status.hpp"
#include "front/allowed_origins.hpp"
#include "front/current_session.hpp"
#include "front/held_answers.hpp"
#include "front/host_policy.hpp"
#include "front/key_gate.hpp"
#include "front/limits.hpp"
#include "front/waiting_requests.hpp"
#include "util/async_lock.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace morva::front {

class TlsServer;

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
    util::AsyncLock sessionLock;
    // Told the port actually bound once listening has begun (tests serve on "0").
    std::function<void(std::uint16_t)> onListening;
    // Empty: all local addresses; otherwise the one IP address to listen on (-bind).
    std::string bindAddress;
    FrontLimits limits;
    // The names browsers may reach the bridge by, besides addresses and localhost: the
    // operator's (-allow-host) and, once serving has begun, this machine's own.
    HostPolicy hosts;
    // Pages elsewhere whose browsers may open "/echo" (-allow-origin).
    AllowedOrigins origins;
    // The access key of "/echo" and the page (-key-file), and the slow-down of guessers.
    KeyGate keys;
    // Connections that may be let go at the descriptor limit: idle, reading a request's
    // headers, or writing an answer.
    WaitingRequests waiting;
    // The certificate and key when the port answers TLS too (-tls-cert, -tls-key).
    TlsServer* tls = nullptr;
    // -tls-only: plain connections only from this machine's loopback addresses.
    bool tlsOnly = false;
    // -tls-auto: the local authority's certificate (PEM), served at "/ca.crt".
    std::string authorityPem;
    // Complete "/echo" requests waiting for the session lock.
    std::size_t upgradesWaiting = 0;
    // Session state and counters for the status listener, when the program keeps them.
    status::BridgeStatus* status = nullptr;
    // The terminal messages kept for the next session (-hold-answers), when kept at all.
    HeldAnswers* held = nullptr;
};

// Serves HTTP at `port` (decimal text) on all local addresses or on context.bindAddress, one
// coroutine per connection, under context.limits. Returns only when serving fails: a port
// or bind address text that does not parse, a port in use, a failed accept. The caller logs
// the error and ends the process.
boost::asio::awaitable<boost::system::error_code> serveHttp(std::string port,
                                                            FrontContext& context);

// One accepted connection, from its first request to its end: requests for the page, or the
// "/echo" session. serveHttp runs it for each connection; a fuzzer hands it one end of a
// socket pair.
boost::asio::awaitable<void> serveConnection(boost::asio::ip::tcp::socket socket,
                                             FrontContext& context);

}  // namespace morva::front
