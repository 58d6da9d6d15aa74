#include "platform/win/service_loggers.hpp"

#include "platform/win/wide_text.hpp"

#include <windows.h>
#include <cstdio>

namespace platform::win {

namespace {
constexpr DWORD errorEventId = 3;

boost::system::error_code lastError() {
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
}
}  // namespace

boost::system::error_code ConsoleLogger::error(std::string_view text) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", unsigned{now.wHour}, unsigned{now.wMinute},
                  unsigned{now.wSecond});
    std::string line = "E: ";
    line += clock;
    line += ' ';
    line.append(text);
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size() ||
        std::fflush(stderr) != 0) {
        return {ERROR_WRITE_FAULT, boost::system::system_category()};
    }
    return {};
}

std::unique_ptr<EventLogLogger> EventLogLogger::open(const std::string& source,
                                                     boost::system::error_code& ec) {
    HANDLE handle = ::RegisterEventSourceW(nullptr, widen(source).c_str());
    if (handle == nullptr) {
        ec = lastError();
        return nullptr;
    }
    ec = {};
    return std::unique_ptr<EventLogLogger>(new EventLogLogger(handle));
}

EventLogLogger::~EventLogLogger() {
    ::DeregisterEventSource(static_cast<HANDLE>(source_));
}

boost::system::error_code EventLogLogger::error(std::string_view text) {
    const std::wstring message = widen(text);
    LPCWSTR strings[] = {message.c_str()};
    if (!::ReportEventW(static_cast<HANDLE>(source_), EVENTLOG_ERROR_TYPE, 0, errorEventId, nullptr,
                        1, 0, strings, nullptr)) {
        return lastError();
    }
    return {};
}

}  // namespace platform::win
