#include "bridge/diag/trace.hpp"

#include "bridge/diag/log.hpp"
#include "platform/append_file.hpp"
#include "util/hex.hpp"
#include "util/utf8_path.hpp"

#include <cstdio>
#include <filesystem>

namespace morva::diag {

namespace {
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::tm localTm(std::time_t when) {
    std::tm t{};
    return localTime(when, t) ? t : std::tm{};
}
}  // namespace

std::string traceRecord(std::string_view bytes, std::time_t when) {
    std::tm t = localTm(when);
    char head[128];
    // The hour stays on the 24-hour clock although the marker follows it.
    std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d %s %s %s\r\n", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_hour < 12 ? "AM" : "PM", months[t.tm_mon % 12], weekdays[t.tm_wday % 7]);
    std::string record(head);
    record.reserve(record.size() + bytes.size() * 3 + bytes.size() / 8 + 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % 16 == 0) {
            record.append("\r\n");
        }
        util::appendHexPair(record, static_cast<unsigned char>(bytes[i]));
        record.push_back(' ');
    }
    record.append("\r\n\r\n");
    return record;
}

std::string traceFaultLine(const std::string& path, const boost::system::error_code& ec) {
    std::error_code ignored;
    auto full = std::filesystem::absolute(util::pathFromUtf8(path), ignored);
    return "Trace record not written to " + (full.empty() ? path : util::utf8Of(full)) + ": " +
           ec.message();
}

namespace {
// The full file goes to path.1 (an older one replaced) and the record starts a new file. A
// failure here leaves the file where it was: the record is appended to it all the same.
void rotateBefore(const std::string& path, std::uintmax_t recordSize, std::uintmax_t limit) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size + recordSize <= limit) {
        return;
    }
    // Where renaming replaces the older file at once (POSIX) no reader sees it missing;
    // elsewhere the older file goes first.
    const std::string older = path + ".1";
    std::filesystem::rename(path, older, ec);
    if (ec) {
        std::filesystem::remove(older, ec);
        std::filesystem::rename(path, older, ec);
    }
}

TraceFaults appendRecord(const std::string& path, std::uintmax_t limit, const std::string& record) {
    TraceFaults faults;
    rotateBefore(path, record.size(), limit);
    platform::AppendFile file;
    if ((faults.open = file.open(path))) {
        return faults;
    }
    faults.write = file.write(record);
    faults.close = file.close();
    return faults;
}
}  // namespace

TraceFaults Tracer::trace(std::string_view bytes) const {
    if (!debug_.isOn()) {
        return {};
    }
    return appendRecord(path_, limit_, traceRecord(bytes, std::time(nullptr)));
}

bool Tracer::traceInOrder(std::string_view bytes, std::function<void(const TraceFaults&)> report,
                          std::function<void()> written) const {
    if (!debug_.isOn()) {
        return false;
    }
    inOutputOrder(traceRecord(bytes, std::time(nullptr)),
                  [path = path_, limit = limit_, report = std::move(report),
                   written = std::move(written)](const std::string& record) {
                      TraceFaults faults = appendRecord(path, limit, record);
                      if (faults.open || faults.write || faults.close) {
                          report(faults);
                      }
                      if (written) {
                          written();
                      }
                  });
    return true;
}

}  // namespace morva::diag
