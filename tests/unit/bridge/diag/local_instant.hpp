#pragma once
// A local time as the trace records and log lines show it.

#include <ctime>

namespace diagtest {

// localInstant(2021, 1, 27, 14, 5, 9): 27 January 2021, 14:05:09 local time (a Wednesday).
inline std::time_t localInstant(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace diagtest
