#pragma once
// The checks of an "/echo" upgrade that need no session, made before the session lock is
// taken so that a refused upgrade is answered at once.

#include "front/allowed_origins.hpp"
#include "front/handlers.hpp"
#include "front/host_policy.hpp"

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

namespace morva::front {

// Whether the WebSocket server's accept would refuse the request: the same checks in the same
// order (HTTP/1.1, GET, Host, Connection: upgrade, Upgrade: websocket, a key of at most 24
// characters, version 13). When it would, its own accept answers the request.
bool webSocketServerRefuses(const HttpRequest& request);

// Base64 of 16 bytes: 22 characters of the alphabet (the last one of the 16 that leave no
// stray bits) and "==".
bool wellFormedWebSocketKey(std::string_view key);

// Why an upgrade is refused, for the "upgrade:" line: the error, and what the administrator
// needs to see to allow it: the peer's value it is about (`Origin "..."`, `Host "..."`,
// quoted as peer text: escaped, cut at 200 bytes) or the address a key came from.
struct Refusal {
    boost::system::error_code ec;
    std::string about;

    explicit operator bool() const { return static_cast<bool>(ec); }
    std::string logLine() const;
};

// The Origin rules of an upgrade, answered with 403: one Origin header at most; an Origin
// of the bridge's own page (same origin) whose host `hosts` allows, or one of `origins`
// whose request names the bridge by a host `hosts` allows (its Host header). No Origin: not
// a browser's, nothing to check.
Refusal originRefusal(const HttpRequest& request, const HostPolicy& hosts,
                      const AllowedOrigins& origins);

}  // namespace morva::front
