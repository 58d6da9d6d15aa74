#include "front/allowed_origins.hpp"

#include "front/host_policy.hpp"
#include "util/ascii.hpp"
#include "util/port.hpp"

#include <algorithm>

namespace morva::front {

namespace {

bool nameCharacter(char c) {
    return util::isAsciiDigit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
}

// Dot-separated labels of letters, digits, "-" and "_", none empty (lower case already).
bool validName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        auto end = std::min(name.find('.', start), name.size());
        auto label = name.substr(start, end - start);
        if (label.empty() || !std::all_of(label.begin(), label.end(), nameCharacter)) {
            return false;
        }
        if (end == name.size()) {
            return true;
        }
        start = end + 1;
    }
}

OriginParse problem(std::string text) {
    return {std::nullopt, std::move(text)};
}

}  // namespace

OriginParse parseAllowedOrigin(std::string_view text) {
    if (text == "null") {
        AllowedOrigin origin;
        origin.null = true;
        return {origin, {}};
    }
    AllowedOrigin origin;
    auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return problem("not http://HOST[:PORT] or https://HOST[:PORT]");
    }
    std::string scheme(text.substr(0, schemeEnd));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), util::asciiLower);
    if (scheme != "http" && scheme != "https") {
        return problem("the scheme is not http or https");
    }
    origin.scheme = scheme;
    std::string_view rest = text.substr(schemeEnd + 3);
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    if (rest.find_first_of("/?#") != std::string_view::npos) {
        return problem("an origin has no path, query or fragment");
    }
    if (rest.find('@') != std::string_view::npos) {
        return problem("an origin has no user name");
    }
    std::string_view host = rest;
    std::string_view port;
    if (rest.starts_with('[')) {
        auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return problem("the IPv6 address has no closing bracket");
        }
        host = rest.substr(0, close + 1);
        port = rest.substr(close + 1);
    } else if (auto colon = rest.find(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon);
    }
    if (!port.empty()) {
        auto number = util::parsePort(port.substr(1));
        if (port.front() != ':' || !number || *number == 0) {
            return problem("the port is not a number from 1 to 65535");
        }
        origin.port = *number;
    } else {
        origin.port = scheme == "https" ? 443 : 80;
    }
    if (isIpv6Literal(host)) {
        std::string lower(host);
        std::transform(lower.begin(), lower.end(), lower.begin(), util::asciiLower);
        origin.host = std::move(lower);
        return {origin, {}};
    }
    std::string name = normalHostName(host);
    if (name.starts_with("*.")) {
        origin.anySubdomain = true;
        name.erase(0, 2);
    }
    if (name.find('*') != std::string::npos) {
        return problem(
            "a wildcard may only stand as the whole first label, as in "
            "https://*.vendor.example");
    }
    if (!validName(name)) {
        return problem("the host is not a host name or an IP address");
    }
    origin.host = std::move(name);
    return {origin, {}};
}

bool AllowedOrigins::admits(std::string_view value) const {
    if (value == "null") {
        return std::any_of(origins_.begin(), origins_.end(),
                           [](const AllowedOrigin& o) { return o.null; });
    }
    // A browser sends the serialised origin; whatever does not read as one matches nothing.
    auto parsed = parseAllowedOrigin(value);
    if (!parsed.origin || parsed.origin->null || parsed.origin->anySubdomain) {
        return false;
    }
    const AllowedOrigin& asked = *parsed.origin;
    return std::any_of(origins_.begin(), origins_.end(), [&](const AllowedOrigin& o) {
        if (o.null || o.scheme != asked.scheme || o.port != asked.port) {
            return false;
        }
        if (!o.anySubdomain) {
            return o.host == asked.host;
        }
        const std::size_t suffix = o.host.size() + 1;
        return asked.host.size() > suffix && asked.host.ends_with(o.host) &&
               asked.host[asked.host.size() - suffix] == '.';
    });
}

}  // namespace morva::front
