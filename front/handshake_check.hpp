#pragma once
// The checks of an "/echo" upgrade that need no session, made before the session lock is
// taken so that a refused upgrade is answered at once.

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

// The Origin rules of an upgrade, answered with 403: one Origin header at most, the
// same-origin rule, and a browser's host name allowed by `hosts`. Fails with the error logged
// after "upgrade:".
boost::system::error_code originRefusal(const HttpRequest& request, const HostPolicy& hosts);

// What the log line of a refusal adds after its error text, so that the administrator sees
// what to allow: ": Host \"<value>\"" for a host that is not a name of this bridge (quoted as
// peer text: escaped, cut at 200 bytes), else nothing.
std::string refusedValue(const HttpRequest& request, const boost::system::error_code& refusal);

}  // namespace morva::front
