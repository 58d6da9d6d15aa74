#pragma once
// A text that came from the peer, fit for a log line: quoted, cut, and with nothing in it
// that could end the line or pass for more of it.

#include "util/hex.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace morva::util {

// Its first `limit` bytes in double quotes, "..." after the closing quote when cut; a quote
// and a backslash escaped with a backslash, control bytes and bytes outside ASCII as \xHH.
inline std::string quotedPeerText(std::string_view text, std::size_t limit = 200) {
    std::string out = "\"";
    for (unsigned char c : text.substr(0, limit)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            appendHexPair(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

}  // namespace morva::util
