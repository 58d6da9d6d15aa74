#include "front/peer_text.hpp"

#include "util/hex.hpp"

namespace morva::front {

std::string quotedPeerText(std::string_view value, std::size_t limit) {
    const bool cut = value.size() > limit;
    value = value.substr(0, limit);
    std::string out = "\"";
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7f || c == '"' || c == '\\') {
            out += "\\x";
            util::appendHexPair(out, b);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    if (cut) {
        out += "...";
    }
    return out;
}

}  // namespace morva::front
