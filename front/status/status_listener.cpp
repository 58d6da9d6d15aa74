#include "front/status/status_listener.hpp"

#include "front/accept_loop.hpp"

#include "bridge/diag/log.hpp"
#include "util/accept_failure.hpp"
#include "util/fault.hpp"
#include "util/net.hpp"
#include "util/port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <exception>
#include <memory>

namespace morva::front {

using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

http::response<http::string_body> answer(const http::request<http::empty_body>& request,
                                         const status::BridgeStatus& status,
                                         const ListenerConfig& config) {
    http::response<http::string_body> response;
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    response.set(http::field::cache_control, "no-store");
    auto reply = [&](unsigned code, const char* type, std::string body) {
        response.result(code);
        response.set(http::field::content_type, type);
        response.body() = std::move(body);
    };

    const auto host = request.find(http::field::host);
    if (host != request.end() && !config.hostAllowed(host->value())) {
        reply(403, "text/plain", "host not allowed\n");
        response.keep_alive(false);
    } else if (request.method() != http::verb::get && request.method() != http::verb::head) {
        reply(404, "text/plain", "not found\n");
    } else if (request.target() == "/status") {
        reply(200, "application/json", status::statusJson(status, config.context()));
    } else if (request.target() == "/metrics") {
        reply(200, "text/plain; version=0.0.4; charset=utf-8",
              status::metricsText(status, config.context()));
    } else if (request.target() == "/healthz") {
        status::Health h = status::health(status);
        reply(h.code, "text/plain", std::move(h.body));
    } else {
        reply(404, "text/plain", "not found\n");
    }
    response.prepare_payload();
    if (request.method() == http::verb::head) {
        response.body().clear();
    }
    return response;
}

asio::awaitable<void> statusConnection(beast::tcp_stream stream, const status::BridgeStatus& status,
                                       const ListenerConfig& config) {
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::empty_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(config.limits.headerBytes));
        parser.body_limit(0);
        stream.expires_after(config.limits.headerTime);
        auto [readError, n] = co_await http::async_read(stream, buffer, parser, tupled);
        (void)n;
        if (readError == http::error::header_limit) {
            http::response<http::string_body> tooLarge{
                http::status::request_header_fields_too_large, 11};
            tooLarge.set(http::field::content_type, "text/plain");
            tooLarge.body() = "request header too large\n";
            tooLarge.keep_alive(false);
            tooLarge.prepare_payload();
            stream.expires_after(config.limits.headerTime);
            co_await http::async_write(stream, tooLarge, tupled);
        }
        if (readError) {
            break;
        }
        auto response = answer(parser.get(), status, config);
        stream.expires_after(config.limits.headerTime);
        auto [writeError, written] = co_await http::async_write(stream, response, tupled);
        (void)written;
        if (writeError || !response.keep_alive()) {
            break;
        }
    }
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

error_code openStatusListener(tcp::acceptor& acceptor, std::string_view addressAndPort) {
    const auto colon = addressAndPort.rfind(':');
    if (colon == std::string_view::npos) {
        return asio::error::invalid_argument;
    }
    std::string_view address = addressAndPort.substr(0, colon);
    const auto port = util::parsePort(addressAndPort.substr(colon + 1));
    if (!port) {
        return asio::error::invalid_argument;
    }
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    error_code ec;
    asio::ip::address ip;
    const bool any = address == "*" || address.empty();
    if (any) {
        ip = asio::ip::address_v6::any();
    } else {
        ip = asio::ip::make_address(std::string(address), ec);
        if (ec) {
            return ec;
        }
    }
    tcp::endpoint endpoint(ip, *port);
    acceptor.open(endpoint.protocol(), ec);
    if (ec && any) {
        // No IPv6 on this system: all IPv4 addresses.
        endpoint = tcp::endpoint(asio::ip::address_v4::any(), endpoint.port());
        acceptor.open(endpoint.protocol(), ec);
    }
    if (ec) {
        return ec;
    }
    if (endpoint.address().is_v6() && any) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    acceptor.bind(endpoint, ec);
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
    }
    return ec;
}

asio::awaitable<void> serveStatus(tcp::acceptor acceptor, const status::BridgeStatus& status,
                                  ListenerConfig config) {
    auto executor = co_await asio::this_coro::executor;
    // Counts the open connections; each connection's task holds one share.
    auto open = std::make_shared<std::size_t>(0);
    AcceptPolicy policy;
    policy.pause = std::chrono::milliseconds(5);
    policy.maxPause = std::chrono::milliseconds(1000);
    policy.logShortage = false;
    (void)co_await acceptConnections(
        acceptor,
        [&](tcp::socket socket) {
            if (*open >= config.limits.connections) {
                error_code ignored;
                socket.close(ignored);
                return;
            }
            ++*open;
            asio::co_spawn(executor,
                           statusConnection(beast::tcp_stream(std::move(socket)), status, config),
                           [open](std::exception_ptr fault) {
                               --*open;
                               if (fault) {
                                   diag::log("status:", util::describeFault(fault));
                               }
                           });
        },
        policy);
}

}  // namespace morva::front
