#include "sim/console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

std::string escapeBytes(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7f) {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 0x0f]);
        }
    }
    return out;
}

void note(std::string_view text) {
    std::string line = "sim: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool FrameLog::open(const std::string& path, std::string& errorText) {
    file_.open(path, std::ios::binary | std::ios::app);
    if (!file_) {
        errorText = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void FrameLog::record(std::string_view frame) {
    if (!file_.is_open()) {
        return;
    }
    file_ << escapeBytes(frame) << '\n';
    file_.flush();
}

}  // namespace sim
