#include "platform/icmp_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

namespace platform {

namespace asio = boost::asio;
using asio::ip::icmp;
using boost::system::error_code;

asio::awaitable<std::pair<error_code, icmp::endpoint>> resolveEchoTarget(std::string host) {
    icmp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolveError, endpoints] =
        co_await resolver.async_resolve(host, "", asio::as_tuple(asio::use_awaitable));
    if (resolveError || endpoints.empty()) {
        co_return std::pair{resolveError ? resolveError : error_code(asio::error::host_not_found),
                            icmp::endpoint{}};
    }
    std::optional<icmp::endpoint> target;
    for (const auto& entry : endpoints) {
        if (!target || (entry.endpoint().address().is_v4() && !target->address().is_v4())) {
            target = entry.endpoint();
        }
    }
    co_return std::pair{error_code{}, *target};
}

}  // namespace platform
