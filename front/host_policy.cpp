/*
 * Decides whether a host name is one the bridge answers to. allows cuts off the port, accepts IP
 * literals and local names outright, and looks up the rest in names_. Names pass through
 * normalHostName both when stored and when looked up, so case and one trailing dot make no
 * difference.
 */
#include "front/host_policy.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <boost/asio/ip/address_v6.hpp>

namespace morva::front {

namespace {
bool isHexOrSeparator(char c) {
    return util::isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}
}  // namespace

bool isIpv4Literal(std::string_view host) {
    for (int part = 0; part < 4; ++part) {
        // Without a further dot, find returns npos, and min turns that into the end of the text.
        auto end = std::min(host.find('.'), host.size());
        auto digits = host.substr(0, end);
        // Three digits at most also keep the value below 1000, far from overflow. "0" passes,
        // "010" does not, as some parsers read it as octal.
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), util::isAsciiDigit) ||
            (digits.size() > 1 && digits.front() == '0')) {
            return false;
        }
        int value = 0;
        for (char c : digits) {
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        const bool last = part == 3;
        // "10.0.0" reaches the end at its third part and "10.0.0.1.5" still has a dot at its
        // fourth; both fail here.
        if (last != (end == host.size())) {
            return false;  // fewer or more than four parts
        }
        host.remove_prefix(last ? end : end + 1);
    }
    return true;
}

bool isIpv6Literal(std::string_view host) {
    // The shortest address in brackets, "[::]", has four characters.
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    auto inner = host.substr(1, host.size() - 2);
    // Checked before parsing because make_address_v6 would accept a zone after "%".
    if (!std::all_of(inner.begin(), inner.end(), isHexOrSeparator)) {
        return false;
    }
    boost::system::error_code ec;
    (void)boost::asio::ip::make_address_v6(std::string(inner), ec);
    return !ec;
}

std::string normalHostName(std::string_view name) {
    // One dot only: "till.." becomes "till.", and "." becomes empty, which allow ignores.
    if (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(), util::asciiLower);
    return out;
}

std::string_view hostWithoutPort(std::string_view hostPort) {
    // Colons inside brackets belong to the address: "[::1]:8080" gives "[::1]". Without a closing
    // bracket the whole text comes back and fails the literal test.
    if (!hostPort.empty() && hostPort.front() == '[') {
        auto close = hostPort.find(']');
        return close == std::string_view::npos ? hostPort : hostPort.substr(0, close + 1);
    }
    return hostPort.substr(0, hostPort.find(':'));
}

void HostPolicy::allow(std::string_view name) {
    auto normal = normalHostName(name);
    if (!normal.empty() && std::find(names_.begin(), names_.end(), normal) == names_.end()) {
        names_.push_back(std::move(normal));
    }
}

bool HostPolicy::allows(std::string_view hostPort) const {
    auto host = hostWithoutPort(hostPort);
    if (isIpv6Literal(host)) {
        return true;
    }
    // Normalised before the IPv4 test, so "127.0.0.1." with its trailing dot passes too.
    auto name = normalHostName(host);
    if (isIpv4Literal(name)) {
        return true;
    }
    constexpr std::string_view local = "localhost";
    constexpr std::string_view underLocal = ".localhost";
    // The size and first character tests turn away ".localhost" and ".a.localhost", which have an
    // empty label in front.
    if (name == local ||
        (name.size() > underLocal.size() && name.ends_with(underLocal) && name.front() != '.')) {
        return true;
    }
    // The whole name must match: allowing "till" does not allow "a.till".
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

}  // namespace morva::front
