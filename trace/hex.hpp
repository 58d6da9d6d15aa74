#pragma once
// How the trace file and morva-trace's escapes show a byte that cannot be shown as it is.

#include "util/hex.hpp"

#include <string>

namespace morva::trace {

// "\xNN".
inline void appendEscapedByte(std::string& out, unsigned char byte) {
    out += "\\x";
    util::appendHexPair(out, byte);
}

}  // namespace morva::trace
