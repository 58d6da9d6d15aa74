#pragma once
// A header value from the peer, made safe to stand in a log line.

#include <cstddef>
#include <string>
#include <string_view>

namespace morva::front {

// The first `limit` bytes of the value in double quotes, "..." after the quote when more were
// cut; every byte outside printable ASCII, the quote and the backslash as \xNN, so nothing
// the peer sends can start a line or forge one.
std::string quotedPeerText(std::string_view value, std::size_t limit = 200);

}  // namespace morva::front
