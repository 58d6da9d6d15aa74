#pragma once
// The access-key check of "/echo" upgrades and page requests, made before the session lock:
// the key file's key, the key the request presents, and the slow-down of addresses that
// keep presenting wrong ones.

#include "front/access_key.hpp"
#include "front/http_request.hpp"
#include "front/key_throttle.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>

namespace morva::front {

struct KeyGate {
    // Set by -key-file; without it every request passes and nothing here is looked at.
    std::optional<AccessKey> key;
    KeyThrottle throttle;

    bool required() const { return key.has_value(); }
};

enum class KeyVerdict { admitted, missing, wrong, rateLimited };

// Waits for the address's turn when it is being slowed down, then judges what the request
// presents (see presentedKey). Admitted at once when no key is required.
boost::asio::awaitable<KeyVerdict> judgeKey(KeyGate& gate, const HttpRequest& request,
                                            const boost::asio::ip::address& peer, bool cookieToo);

// The peer's address for a log line: IPv4 as it is, also when mapped into IPv6.
std::string peerAddressText(const boost::asio::ip::address& peer);

// The address a peer is counted under: IPv4 as it is (also when mapped into IPv6), IPv6 by
// its /64, which one machine usually holds whole.
std::string throttleAddress(const boost::asio::ip::address& peer);

}  // namespace morva::front
