#pragma once
// Hexadecimal both ways, as the trace file and morva-trace's escapes write it.

#include <string>

namespace tracefile {

// 0..15 for a hexadecimal digit of either case, else -1.
int hexValue(char c);

// Two lowercase digits.
void appendHexPair(std::string& out, unsigned char byte);

// "\xNN", how a byte that cannot be shown as it is is shown.
inline void appendEscapedByte(std::string& out, unsigned char byte) {
    out += "\\x";
    appendHexPair(out, byte);
}

}  // namespace tracefile
