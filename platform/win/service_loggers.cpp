/*
 * Writes service errors either to standard error, stamped with the local time, or to the Windows
 * event log. Failures come back as system-category error codes. An event log source is opened
 * before the logger object exists, so an EventLogLogger holds a registered handle from
 * construction until its destructor gives it back.
 */
#include "platform/win/service_loggers.hpp"

#include "platform/win/wide_text.hpp"
#include "util/console_error.hpp"

#include <windows.h>

namespace morva::platform::win {

namespace {
constexpr DWORD errorEventId = 3;

// Call directly after the failed call, since another Windows call may overwrite the thread's last
// error.
boost::system::error_code lastError() {
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
}
}  // namespace

boost::system::error_code ConsoleLogger::error(std::string_view text) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    if (!util::writeConsoleError(now.wHour, now.wMinute, now.wSecond, text)) {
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
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<EventLogLogger>(new EventLogLogger(handle));
}

EventLogLogger::~EventLogLogger() {
    ::DeregisterEventSource(static_cast<HANDLE>(source_));
}

boost::system::error_code EventLogLogger::error(std::string_view text) {
    // Owns the text that strings points to, so it must outlive the ReportEventW call.
    const std::wstring message = widen(text);
    LPCWSTR strings[] = {message.c_str()};
    if (!::ReportEventW(static_cast<HANDLE>(source_), EVENTLOG_ERROR_TYPE, 0, errorEventId, nullptr,
                        1, 0, strings, nullptr)) {
        return lastError();
    }
    return {};
}

}  // namespace morva::platform::win
