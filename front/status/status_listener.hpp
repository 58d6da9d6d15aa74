#pragma once
// The opt-in status listener: a small read-only HTTP server, never on the ECR port, that
// answers GET /status, /metrics and /healthz from the bridge's status record and 404 to
// anything else. It only reads what the bridge keeps anyway.

#include "bridge/status/bridge_status.hpp"
#include "bridge/status/status_report.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace morva::front {

struct ListenerLimits {
    // A request's header must arrive whole within this, or the connection is closed.
    std::chrono::milliseconds headerTime{10000};
    std::size_t headerBytes = 8192;
    // Connections beyond this are closed at once, so a flood cannot take the process's fds.
    std::size_t connections = 64;
};

struct ListenerConfig {
    // Filled in for each answer: the version, the build and the debug switch.
    std::function<status::ReportContext()> context = [] { return status::ReportContext{}; };
    // The Host check of the DNS-rebinding defence: true for a Host header value (a host and
    // perhaps a port) that may reach this listener. A request without one is not a browser's.
    std::function<bool(std::string_view)> hostAllowed = [](std::string_view) { return true; };
    ListenerLimits limits{};
};

// "ADDRESS:PORT", "[IPv6]:PORT" or "*:PORT", with a numeric address; port 0 picks a free one.
// Opens, binds and listens; the error when any of that fails.
boost::system::error_code openStatusListener(boost::asio::ip::tcp::acceptor& acceptor,
                                             std::string_view addressAndPort);

// Serves until the acceptor fails for good; no request ends the process.
boost::asio::awaitable<void> serveStatus(boost::asio::ip::tcp::acceptor acceptor,
                                         const status::BridgeStatus& status, ListenerConfig config);

}  // namespace morva::front
