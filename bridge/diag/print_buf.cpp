#include "bridge/diag/print_buf.hpp"

#include "bridge/diag/log.hpp"
#include "util/hex.hpp"

namespace morva::diag {

std::string hexLine(std::string_view bytes) {
    std::string line;
    line.reserve(bytes.size() * 3 + 1);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x10) {
            line.push_back(util::hexDigit(b >> 4));
        }
        line.push_back(util::hexDigit(b));
        line.push_back(' ');
    }
    line.push_back('\n');
    return line;
}

void printBuf(std::string_view bytes) {
    console(hexLine(bytes));
}

}  // namespace morva::diag
