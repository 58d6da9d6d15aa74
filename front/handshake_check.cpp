/*
 * Judges an upgrade by its request headers alone and words the log line for one that is turned
 * down. originRefusal weighs the Origin against the Host header, the host policy and the allowed
 * origins, and returns a Refusal that tests false when nothing stands in the way. Nothing here
 * keeps state or writes to the connection, so sending the answer is left to the caller.
 */
#include "front/handshake_check.hpp"

#include "front/errors.hpp"
#include "front/origin.hpp"
#include "util/net.hpp"
#include "util/peer_text.hpp"

#include <algorithm>
#include <boost/beast/http/rfc7230.hpp>

namespace morva::front {

bool webSocketServerRefuses(const HttpRequest& request) {
    if (request.version() != 11 || request.method() != http::verb::get ||
        request.count(http::field::host) == 0) {
        return true;
    }
    auto connection = request.find(http::field::connection);
    if (connection == request.end() || !http::token_list{connection->value()}.exists("upgrade")) {
        return true;
    }
    auto upgrade = request.find(http::field::upgrade);
    if (upgrade == request.end() || !http::token_list{upgrade->value()}.exists("websocket")) {
        return true;
    }
    auto key = request.find(http::field::sec_websocket_key);
    // Only the upper length is tested: a shorter or malformed key passes here and is left to
    // wellFormedWebSocketKey.
    if (key == request.end() || key->value().size() > 24) {
        return true;
    }
    auto version = request.find(http::field::sec_websocket_version);
    return version == request.end() || version->value() != "13";
}

bool wellFormedWebSocketKey(std::string_view key) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 16 bytes are 128 bits: 21 characters carry 126, so the 22nd holds two bits and its low four
    // must be zero. That leaves the values 0, 16, 32 and 48, which are A, Q, g and w.
    constexpr std::string_view lastOfSixteen = "AQgw";
    if (key.size() != 24 || key.substr(22) != "==") {
        return false;
    }
    auto body = key.substr(0, 22);
    return std::all_of(body.begin(), body.end(),
                       [&](char c) { return alphabet.find(c) != std::string_view::npos; }) &&
           lastOfSixteen.find(body.back()) != std::string_view::npos;
}

std::string Refusal::logLine() const {
    std::string line = "upgrade:" + ec.message();
    if (!about.empty()) {
        line += ": " + about;
    }
    return line;
}

Refusal originRefusal(const HttpRequest& request, const HostPolicy& hosts,
                      const AllowedOrigins& origins) {
    auto found = request.equal_range(http::field::origin);
    // Counted before a value is read, because the code below looks at the first Origin only.
    if (std::distance(found.first, found.second) > 1) {
        return {errc::twoOrigins, {}};
    }
    if (found.first == found.second) {
        return {};
    }
    const std::string_view origin = found.first->value();
    const std::string_view host = request[http::field::host];
    // Agreement with Host is not enough: under a rebound name both headers carry that same name,
    // so the host policy is asked as well.
    if (sameOrigin(origin, host)) {
        // sameOrigin has parsed it.
        if (auto originsHost = originHost(origin); !originsHost || !hosts.allows(*originsHost)) {
            return {errc::hostNotAllowed, "Host " + util::quotedPeerText(host)};
        }
        return {};
    }
    if (!origins.admits(origin)) {
        return {errc::originNotAllowed, "Origin " + util::quotedPeerText(origin)};
    }
    // A page elsewhere, allowed: the name it reaches the bridge by still has to be one of the
    // bridge's, or another site could point its own name here (DNS rebinding).
    if (!hosts.allows(host)) {
        return {errc::hostHeaderNotAllowed, "Host " + util::quotedPeerText(host)};
    }
    return {};
}

}  // namespace morva::front
