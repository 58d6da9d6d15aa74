#include "link/eth/tcp_connect.hpp"

#include "util/net.hpp"
#include "util/port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>

namespace morva::link::eth {

using tcp = asio::ip::tcp;

namespace {

// Resolves and connects; the watchdog, when given, cancels whichever of the two is waiting.
struct Attempt {
    std::optional<tcp::resolver> resolver;
    bool done = false;
    bool timedOut = false;
};

asio::awaitable<boost::system::error_code> connectOnce(
    tcp::socket& socket, const std::string& address,
    std::optional<std::chrono::steady_clock::duration> timeout) {
    auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        co_return asio::error::invalid_argument;
    }
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }

    auto executor = co_await asio::this_coro::executor;
    auto attempt = std::make_shared<Attempt>();
    asio::steady_timer timer(executor);
    if (timeout) {
        timer.expires_after(*timeout);
        timer.async_wait([attempt, &socket](const boost::system::error_code& ec) {
            // Once done is set the socket may be gone; until then the frame holds it.
            if (ec || attempt->done) {
                return;
            }
            attempt->timedOut = true;
            if (attempt->resolver) {
                attempt->resolver->cancel();
            }
            boost::system::error_code ignored;
            socket.cancel(ignored);
        });
    }
    auto finish = [&](boost::system::error_code ec) {
        attempt->done = true;
        attempt->resolver.reset();
        timer.cancel();
        if (attempt->timedOut) {
            boost::system::error_code ignored;
            socket.close(ignored);
            return boost::system::error_code(asio::error::timed_out);
        }
        return ec;
    };

    boost::system::error_code parseError;
    auto ip = asio::ip::make_address(host, parseError);
    if (!parseError) {
        const auto number = util::parsePort(port);
        if (!number) {
            co_return finish(asio::error::invalid_argument);
        }
        tcp::endpoint endpoint(ip, *number);
        if (socket.is_open()) {
            boost::system::error_code ignored;
            socket.close(ignored);
        }
        auto [connectError] =
            co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
        co_return finish(connectError);
    }

    attempt->resolver.emplace(executor);
    auto [resolveError, results] =
        co_await attempt->resolver->async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
    if (resolveError || attempt->timedOut) {
        co_return finish(resolveError);
    }
    auto [connectError, endpoint] =
        co_await asio::async_connect(socket, results, asio::as_tuple(asio::use_awaitable));
    (void)endpoint;
    co_return finish(connectError);
}

}  // namespace

asio::awaitable<boost::system::error_code> AsioTcpConnector::connect(
    tcp::socket& socket, const std::string& address, std::chrono::steady_clock::duration timeout) {
    co_return co_await connectTcp(socket, address, timeout);
}

asio::awaitable<boost::system::error_code> connectTcp(tcp::socket& socket,
                                                      const std::string& address,
                                                      std::chrono::steady_clock::duration timeout) {
    co_return co_await connectOnce(socket, address, timeout);
}

asio::awaitable<boost::system::error_code> connectTcp(tcp::socket& socket,
                                                      const std::string& address) {
    co_return co_await connectOnce(socket, address, std::nullopt);
}

}  // namespace morva::link::eth
