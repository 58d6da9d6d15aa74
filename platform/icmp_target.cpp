#include "platform/icmp_target.hpp"

#include "platform/icmp_echo.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <span>

namespace morva::platform {

using asio::ip::icmp;

asio::awaitable<EchoTarget> resolveEchoTarget(std::string host) {
    EchoTarget target;
    boost::system::error_code numericError;
    auto address = asio::ip::make_address(host, numericError);
    if (!numericError) {
        target.endpoint = icmp::endpoint(address, 0);
        co_return target;
    }
    icmp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolveError, endpoints] =
        co_await resolver.async_resolve(host, "", asio::as_tuple(asio::use_awaitable));
    if (resolveError || endpoints.empty()) {
        target.error = resolveError ? resolveError : asio::error::host_not_found;
        co_return target;
    }
    std::optional<icmp::endpoint> chosen;
    for (const auto& entry : endpoints) {
        if (!chosen || (entry.endpoint().address().is_v4() && !chosen->address().is_v4())) {
            chosen = entry.endpoint();
        }
    }
    target.endpoint = *chosen;
    co_return target;
}

std::optional<icmp::endpoint> EchoTargetCache::setHost(std::string host) {
    host_ = std::move(host);
    ++generation_;
    target_.reset();
    boost::system::error_code notNumeric;
    auto address = asio::ip::make_address(host_, notNumeric);
    if (!notNumeric) {
        target_ = icmp::endpoint(address, 0);
    }
    return target_;
}

asio::awaitable<EchoTarget> EchoTargetCache::target() {
    if (target_) {
        co_return EchoTarget{{}, *target_};
    }
    const std::uint64_t generation = generation_;
    EchoTarget resolved = co_await resolveEchoTarget(host_);
    if (!resolved.error && generation == generation_) {
        target_ = resolved.endpoint;
    }
    co_return resolved;
}

asio::awaitable<EchoResult> EchoClient::echo(std::chrono::milliseconds timeout) {
    Prepared prepared = co_await prepare(timeout);
    if (!prepared.echo) {
        co_return prepared.failure;
    }
    send(std::span(&prepared.echo, 1));
    co_return co_await wait(std::move(prepared.echo));
}

asio::awaitable<EchoResult> echoOnce(std::string host, std::chrono::milliseconds timeout) {
    EchoClient client(co_await asio::this_coro::executor);
    client.setHost(std::move(host));
    co_return co_await client.echo(timeout);
}

}  // namespace morva::platform
