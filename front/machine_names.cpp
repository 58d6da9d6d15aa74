#include "front/machine_names.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morva::front {

using asio::ip::tcp;

namespace {
asio::awaitable<void> allowCanonicalName(std::string hostName, HostPolicy& hosts) {
    tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [ec, results] = co_await resolver.async_resolve(
        hostName, "", tcp::resolver::canonical_name, asio::as_tuple(asio::use_awaitable));
    if (ec) {
        co_return;  // a name that does not resolve has only its short form
    }
    for (const auto& entry : results) {
        hosts.allow(entry.host_name());
    }
}
}  // namespace

void learnMachineNames(const asio::any_io_executor& executor, HostPolicy& hosts) {
    boost::system::error_code ec;
    std::string hostName = asio::ip::host_name(ec);
    if (ec || hostName.empty()) {
        return;
    }
    hosts.allow(hostName);
    asio::co_spawn(executor, allowCanonicalName(std::move(hostName), hosts), asio::detached);
}

}  // namespace morva::front
