#include "bridge/diag/sleep.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::diag {

std::chrono::milliseconds sleepDuration(std::int32_t count, std::string_view unit) {
    if (count <= 0) {
        return std::chrono::milliseconds(0);
    }
    if (unit == "s") {
        return std::chrono::seconds(count);
    }
    return std::chrono::milliseconds(count);
}

boost::asio::awaitable<void> sleepWithParams(std::int32_t count, std::string_view unit) {
    auto d = sleepDuration(count, unit);
    if (d.count() <= 0) {
        co_return;
    }
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    boost::system::error_code ec;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

}  // namespace morva::diag
