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
    if (key == request.end() || key->value().size() > 24) {
        return true;
    }
    auto version = request.find(http::field::sec_websocket_version);
    return version == request.end() || version->value() != "13";
}

bool wellFormedWebSocketKey(std::string_view key) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::string_view lastOfSixteen = "AQgw";
    if (key.size() != 24 || key.substr(22) != "==") {
        return false;
    }
    auto body = key.substr(0, 22);
    return std::all_of(body.begin(), body.end(),
                       [&](char c) { return alphabet.find(c) != std::string_view::npos; }) &&
           lastOfSixteen.find(body.back()) != std::string_view::npos;
}

boost::system::error_code originRefusal(const HttpRequest& request, const HostPolicy& hosts) {
    auto origins = request.equal_range(http::field::origin);
    if (std::distance(origins.first, origins.second) > 1) {
        return errc::twoOrigins;
    }
    std::optional<std::string_view> origin;
    if (origins.first != origins.second) {
        origin = origins.first->value();
    }
    if (!sameOrigin(origin, request[http::field::host])) {
        return errc::originNotAllowed;
    }
    if (origin) {
        // sameOrigin has parsed it.
        if (auto host = originHost(*origin); !host || !hosts.allows(*host)) {
            return errc::hostNotAllowed;
        }
    }
    return {};
}

std::string refusedValue(const HttpRequest& request, const boost::system::error_code& refusal) {
    if (refusal != errc::hostNotAllowed) {
        return {};
    }
    const auto host = request[http::field::host];
    return ": Host " + util::quotedPeerText(std::string_view(host.data(), host.size()));
}

}  // namespace morva::front
