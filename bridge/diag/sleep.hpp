#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace morva::diag {

// count seconds when unit is exactly "s", count milliseconds for any other unit; zero for a
// count of zero or less.
std::chrono::milliseconds sleepDuration(std::int32_t count, std::string_view unit);

// Pauses the calling coroutine; the rest of the io_context keeps running.
boost::asio::awaitable<void> sleepWithParams(std::int32_t count, std::string_view unit);

}  // namespace morva::diag
