#include "platform/icmp_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

namespace platform {

namespace asio = boost::asio;
using asio::ip::icmp;

asio::awaitable<EchoResult> echoOnce(std::string host, std::chrono::milliseconds timeout) {
    EchoResult result;
    icmp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolveError, endpoints] =
        co_await resolver.async_resolve(host, "", asio::as_tuple(asio::use_awaitable));
    if (resolveError || endpoints.empty()) {
        result.prepareError = resolveError ? resolveError : asio::error::host_not_found;
        co_return result;
    }
    // The first IPv4 address, else the first.
    std::optional<icmp::endpoint> target;
    for (const auto& entry : endpoints) {
        if (!target || (entry.endpoint().address().is_v4() && !target->address().is_v4())) {
            target = entry.endpoint();
        }
    }
    co_return co_await echoToTarget(*target, timeout);
}

}  // namespace platform
