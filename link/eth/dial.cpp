#include "link/eth/dial.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace eth {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
std::pair<std::string, std::string> splitHostPort(const std::string& address) {
    auto colon = address.rfind(':');
    if (colon == std::string::npos) {
        return {address, ""};
    }
    std::string host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return {host, address.substr(colon + 1)};
}
}  // namespace

asio::awaitable<std::pair<error_code, std::shared_ptr<TcpSocket>>> dial(std::string address) {
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_shared<TcpSocket>(executor);
    auto [host, port] = splitHostPort(address);
    if (port.empty()) {
        co_return std::pair{error_code(asio::error::invalid_argument), socket};
    }
    if (host.empty()) {
        host = "localhost";
    }
    tcp::resolver resolver(executor);
    auto [resolveError, endpoints] =
        co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
    if (resolveError) {
        co_return std::pair{resolveError, socket};
    }
    auto [connectError, endpoint] =
        co_await asio::async_connect(*socket, endpoints, asio::as_tuple(asio::use_awaitable));
    (void)endpoint;
    co_return std::pair{connectError, socket};
}

std::string localAddress(const TcpSocket& socket) {
    error_code ec;
    auto endpoint = socket.local_endpoint(ec);
    if (ec) {
        return ec.message();
    }
    auto address = endpoint.address();
    std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return text + ":" + std::to_string(endpoint.port());
}

}  // namespace eth
