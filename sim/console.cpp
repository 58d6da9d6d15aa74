#include "sim/console.hpp"

#include "util/hex.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace morva::sim {

namespace {

void appendHex(std::string& out, unsigned char b) {
    out += "\\x";
    util::appendHexPair(out, b);
}

}  // namespace

std::string escapeBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7f) {
            out.push_back(c);
        } else {
            appendHex(out, b);
        }
    }
    return out;
}

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            appendHex(out, b);
        } else {
            out.push_back(c);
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

}  // namespace morva::sim
