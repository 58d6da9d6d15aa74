#include "bridge/diag/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace diag {

namespace {
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}

bool localTime(std::time_t when, std::tm& out) {
    // std::localtime shares one buffer; the lock keeps the copy whole.
    std::lock_guard lock(clockMutex());
    const std::tm* t = std::localtime(&when);
    if (t == nullptr) {
        return false;
    }
    out = *t;
    return true;
}

LogCopy& logCopy() {
    static LogCopy copy;
    return copy;
}

void writeAll(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
}  // namespace

std::string logTimePrefix(std::time_t when) {
    std::tm t{};
    if (!localTime(when, t)) {
        return "0000/00/00 00:00:00 ";
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

void log(std::string_view text) {
    std::string line = logTimePrefix(std::time(nullptr));
    line.append(text);
    line.push_back('\n');
    writeAll(stderr, line);
    if (const LogCopy& copy = logCopy()) {
        copy(line);
    }
}

void copyLogTo(LogCopy copy) {
    logCopy() = std::move(copy);
}

void log(std::string_view label, std::string_view value) {
    std::string text(label);
    text.push_back(' ');
    text.append(value);
    log(text);
}

void log(std::string_view label, const boost::system::error_code& ec) {
    log(label, ec.message());
}

void fatal(std::string_view text) {
    std::fflush(stdout);
    log(text);
    std::_Exit(1);
}

void fatal(std::string_view label, const boost::system::error_code& ec) {
    std::string text(label);
    text.push_back(' ');
    text.append(ec.message());
    fatal(text);
}

void console(std::string_view text) {
    writeAll(stdout, text);
}

}  // namespace diag
