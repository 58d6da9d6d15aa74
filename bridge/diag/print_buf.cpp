#include "bridge/diag/print_buf.hpp"

#include "bridge/diag/log.hpp"

namespace diag {

std::string hexLine(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(bytes.size() * 3 + 1);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x10) {
            line.push_back(digits[b >> 4]);
        }
        line.push_back(digits[b & 0x0f]);
        line.push_back(' ');
    }
    line.push_back('\n');
    return line;
}

void printBuf(std::string_view bytes) {
    console(hexLine(bytes));
}

}  // namespace diag
