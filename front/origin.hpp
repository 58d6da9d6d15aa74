#pragma once
// The same-origin rule of the "/echo" upgrade.

#include <optional>
#include <string>
#include <string_view>

namespace morva::front {

// The host part (with its port, if any) of an Origin value read as a URL, percent-escapes
// decoded; empty for a URL with no authority ("null"). Nothing when the value does not parse
// as a URL (control characters, a bad port, a bad escape, a character not allowed in a host).
std::optional<std::string> originHost(std::string_view origin);

// No Origin header: accepted. Otherwise the Origin must parse and its host[:port] must equal
// the Host header, ignoring ASCII case.
bool sameOrigin(std::optional<std::string_view> origin, std::string_view host);

}  // namespace morva::front
