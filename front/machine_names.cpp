#include "front/machine_names.hpp"
#include "front/recovered.hpp"
#include "util/fault.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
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
    util::spawnWithFaultPolicy(executor, allowCanonicalName(std::move(hostName), hosts),
                               reportRecovered);
}

}  // namespace morva::front
