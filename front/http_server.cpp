#include "bridge/diag/log.hpp"
#include "front/accept_loop.hpp"
#include "front/errors.hpp"
#include "front/handlers.hpp"
#include "front/key_gate.hpp"
#include "front/machine_names.hpp"
#include "front/presented_key.hpp"
#include "front/route.hpp"
#include "front/timed_read.hpp"
#include "front/timed_write.hpp"
#include "platform/tcp_rebind.hpp"
#include "util/net.hpp"
#include "util/port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>
#include <optional>

namespace morva::front {

using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

// All local addresses: IPv6 and IPv4 on one socket where the system has IPv6, else IPv4.
error_code openListener(tcp::acceptor& acceptor, std::uint16_t port) {
    error_code ec;
    for (auto protocol : {tcp::v6(), tcp::v4()}) {
        acceptor.close(ec);
        acceptor.open(protocol, ec);
        if (ec) {
            continue;
        }
        if (protocol == tcp::v6()) {
            acceptor.set_option(asio::ip::v6_only(false), ec);
            if (ec) {
                continue;
            }
        }
        if (ec = platform::allowRestartBind(acceptor); ec) {
            return ec;
        }
        acceptor.bind(tcp::endpoint(protocol, port), ec);
        if (ec == asio::error::address_family_not_supported ||
            ec == boost::system::errc::address_not_available) {
            continue;
        }
        if (ec) {
            return ec;
        }
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        return ec;
    }
    return ec;
}

// The one address given with -bind.
error_code openListener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (ec) {
        return ec;
    }
    if (ec = platform::allowRestartBind(acceptor); ec) {
        return ec;
    }
    acceptor.bind(endpoint, ec);
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    return ec;
}

// A short plain-text answer after which the connection closes: headers over the limit (431),
// a body that no path takes (413).
asio::awaitable<void> refuseAndClose(EcrStream& stream, http::status status, std::string body,
                                     FrontContext& context) {
    http::response<http::string_body> response{status, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.keep_alive(false);
    response.body() = std::move(body);
    response.prepare_payload();
    (void)co_await writeWithin(stream, response, context.limits.writeTime, &context.waiting);
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// The client's address; an IPv4 client reaches the dual-stack listener as an IPv4-mapped
// IPv6 address, told here as the IPv4 one.
std::optional<asio::ip::address> peerAddress(const tcp::socket& socket) {
    error_code ec;
    auto address = socket.remote_endpoint(ec).address();
    if (ec) {
        return std::nullopt;
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

bool fromLoopback(const tcp::socket& socket) {
    const auto address = peerAddress(socket);
    return address && address->is_loopback();
}

// -tls-auto: the local authority's certificate, for a tablet to fetch and install.
asio::awaitable<void> authorityCertificate(EcrStream& stream, const HttpRequest& request,
                                           const std::string& pem) {
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/x-x509-ca-cert");
    response.set(http::field::content_disposition, "attachment; filename=\"morva-ca.crt\"");
    response.keep_alive(false);
    response.body() = pem;
    response.prepare_payload();
    (void)co_await http::async_write(stream, response, tupled);
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// -tls-only and a plain connection from another machine: an HTTP request is told to use
// https, anything else is just closed; one log line either way.
asio::awaitable<void> useHttps(EcrStream& stream, const error_code& readError) {
    const auto peer = peerAddress(stream.socket());
    diag::log("tls-only: plain connection from " + (peer ? peer->to_string() : "?") + " refused");
    if (!readError) {
        http::response<http::string_body> response{http::status::forbidden, 11};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(false);
        response.body() =
            "Forbidden: this bridge answers other machines over TLS only; use https:// or wss://\n";
        response.prepare_payload();
        (void)co_await http::async_write(stream, response, tupled);
    }
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

asio::awaitable<void> serveConnection(tcp::socket socket, FrontContext& context) {
    beast::flat_buffer buffer;
    EcrStream stream(std::move(socket));
    auto headerTime = context.limits.headerTime;
    bool refusePlain = false;
    if (context.tls != nullptr) {
        const auto started = std::chrono::steady_clock::now();
        if (auto ec =
                co_await openWithin(stream, buffer, *context.tls, headerTime, &context.waiting)) {
            if (stream.secure()) {
                diag::log("tls:", ec);
            }
            co_return;
        }
        refusePlain = context.tlsOnly && !stream.secure() && !fromLoopback(stream.socket());
        // The handshake counts against the time the first request's headers may take.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        headerTime = std::max(headerTime - spent, std::chrono::milliseconds(1));
    }
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(context.limits.headerBytes));
        auto ec = co_await readRequestWithin(stream, buffer, parser, headerTime, &context.waiting);
        headerTime = context.limits.headerTime;
        // A tablet fetches the local authority over plain HTTP before it can trust TLS.
        const bool authorityRequest =
            !ec && !context.authorityPem.empty() && parser.get().target() == "/ca.crt";
        if (refusePlain && !authorityRequest) {
            co_await useHttps(stream, ec);
            co_return;
        }
        if (ec == http::error::header_limit) {
            co_await refuseAndClose(stream, http::status::request_header_fields_too_large,
                                    "Request Header Fields Too Large\n", context);
            co_return;
        }
        if (ec) {
            // The client went away, sent what is not HTTP or took too long: nothing to answer.
            co_return;
        }
        if (!parser.is_done()) {
            // Neither the page nor "/echo" takes a body: it is never read into memory.
            co_await refuseAndClose(stream, http::status::payload_too_large, "Content Too Large\n",
                                    context);
            co_return;
        }
        HttpRequest request = parser.release();
        if (isEchoTarget(request.target())) {
            // Bytes the client sent after the headers (a pipelined first frame) go on to the
            // session.
            std::string alreadyRead = beast::buffers_to_string(buffer.data());
            co_await MainHandler(std::move(stream), std::move(request), context,
                                 std::move(alreadyRead));
            co_return;
        }
        // The authority's certificate is public: no key is asked for it.
        if (authorityRequest) {
            co_await authorityCertificate(stream, request, context.authorityPem);
            co_return;
        }
        std::string setCookie;
        if (context.keys.required()) {
            error_code peerError;
            const auto peer = stream.socket().remote_endpoint(peerError);
            const auto verdict = co_await judgeKey(context.keys, request, peer.address(), false);
            if (verdict != KeyVerdict::admitted) {
                co_await PageRefused(stream, request, verdict == KeyVerdict::rateLimited, context);
                error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            }
            // Only the page the key came with hands it on to its WebSocket.
            setCookie = keyCookie(context.keys.key->current());
        }
        if (!co_await Home(stream, request, context, setCookie)) {
            error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
    }
}

asio::awaitable<error_code> serveHttp(std::string port, FrontContext& context) {
    const auto portNumber = util::parsePort(port);
    if (!portNumber) {
        co_return errc::badPort;
    }
    std::optional<asio::ip::address> address;
    if (!context.bindAddress.empty()) {
        error_code ec;
        address = asio::ip::make_address(context.bindAddress, ec);
        if (ec) {
            co_return errc::badBindAddress;
        }
    }
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor);
    if (auto ec = address ? openListener(acceptor, tcp::endpoint(*address, *portNumber))
                          : openListener(acceptor, *portNumber)) {
        co_return ec;
    }
    if (context.onListening) {
        context.onListening(acceptor.local_endpoint().port());
    }
    learnMachineNames(executor, context.hosts);
    AcceptPolicy policy;
    policy.pause = policy.maxPause = context.limits.acceptPause;
    policy.waiting = &context.waiting;
    co_return co_await acceptConnections(
        acceptor,
        [&context, executor](tcp::socket socket) {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            // A till whose PC froze or whose cable was pulled is found out by the system too.
            socket.set_option(asio::socket_base::keep_alive(true), ignored);
            spawnConnection(executor, serveConnection(std::move(socket), context));
        },
        policy);
}

}  // namespace morva::front
