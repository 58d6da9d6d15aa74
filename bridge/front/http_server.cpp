/*
 * Listens on one port and runs a coroutine for each accepted connection. serveHttp parses the
 * port, opens the acceptor and loops on accept; httpConnection reads requests in turn, gives the
 * socket away to MainHandler on an echo target and lets Home answer the rest. A lasting listener
 * failure ends serveHttp with an error code, while a fault in one connection is logged and ends
 * that connection alone.
 */
#include "bridge/diag/log.hpp"
#include "bridge/front/errors.hpp"
#include "bridge/front/handlers.hpp"
#include "bridge/front/route.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <charconv>
#include <chrono>
#include <exception>

namespace front {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Makes an awaited operation hand back its error code as a value instead of throwing it.
constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

#ifdef MORVA_LISTEN_REUSE_ADDRESS
constexpr bool reuseAddress = true;
#else
constexpr bool reuseAddress = false;
#endif

// Decimal digits only, 0 to 65535.
bool parsePort(std::string_view text, std::uint16_t& port) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too big for unsigned fails in from_chars, while 65536 parses and is stopped by the
    // last test. Leading zeros pass: "0080" gives 80.
    if (ec != std::errc{} || end != text.data() + text.size() || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// All local addresses: IPv6 and IPv4 on one socket where the system has IPv6, else IPv4.
error_code openListener(tcp::acceptor& acceptor, std::uint16_t port) {
    error_code ec;
    // IPv4 is the second choice, tried when the IPv6 round ends in continue. If both rounds do,
    // the caller gets the error of the IPv4 one.
    for (auto protocol : {tcp::v6(), tcp::v4()}) {
        // Drops the socket left by a failed round, since open fails on an acceptor that is already
        // open.
        acceptor.close(ec);
        acceptor.open(protocol, ec);
        if (ec) {
            continue;
        }
        if (protocol == tcp::v6()) {
            // The system's default may be IPv6 only, so the flag is cleared explicitly and before
            // bind.
            acceptor.set_option(asio::ip::v6_only(false), ec);
            if (ec) {
                continue;
            }
        }
        // Where the option only lets a restart bind past connections in TIME_WAIT; where it
        // would let two servers share a port it stays off.
        if (reuseAddress) {
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
            if (ec) {
                return ec;
            }
        }
        acceptor.bind(tcp::endpoint(protocol, port), ec);
        // A system without usable IPv6 may show it only here. Other bind errors, such as a port in
        // use, are final and do not fall back to IPv4.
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

// Accept failures that pass: the listener stays good, a moment later it may succeed.
bool isTemporary(const error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec == asio::error::connection_reset ||
           ec == boost::system::errc::too_many_files_open_in_system;
}

// Keeps a reference to context across its suspensions, so the context must outlive every
// connection, even after serveHttp has returned.
asio::awaitable<void> httpConnection(tcp::socket socket, FrontContext& context) {
    beast::flat_buffer buffer;
    for (;;) {
        // A parser takes one message only, hence a new one per request. The buffer stays outside
        // the loop because it may already hold the start of the next request.
        http::request_parser<http::string_body> parser;
        parser.header_limit(1 << 20);
        auto [ec, n] = co_await http::async_read(socket, buffer, parser, tupled);
        (void)n;
        if (ec) {
            // The client went away or sent what is not HTTP: nothing to answer.
            co_return;
        }
        HttpRequest request = parser.release();
        if (isEchoTarget(request.target())) {
            co_await MainHandler(std::move(socket), std::move(request), context);
            co_return;
        }
        if (!co_await Home(socket, request)) {
            error_code ignored;
            // Sends end of stream after what was already written. Its failure does not matter, as
            // the socket is destroyed on return.
            socket.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
    }
}

void connectionEnded(const std::exception_ptr& fault) {
    if (fault) {
        try {
            // Rethrown only to get at the text; both handlers swallow it, so nothing escapes into
            // the executor.
            std::rethrow_exception(fault);
        } catch (const std::exception& e) {
            diag::log("Error:", e.what());
        } catch (...) {
            diag::log("Error:", "unknown fault");
        }
    }
}

}  // namespace

asio::awaitable<error_code> serveHttp(std::string port, FrontContext& context) {
    std::uint16_t portNumber = 0;
    if (!parsePort(port, portNumber)) {
        co_return errc::badPort;
    }
    auto executor = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(executor);
    if (auto ec = openListener(acceptor, portNumber)) {
        co_return ec;
    }
    if (context.onListening) {
        // Asks the acceptor rather than passing portNumber, since with port 0 the system picks the
        // number.
        context.onListening(acceptor.local_endpoint().port());
    }
    auto backoff = std::chrono::milliseconds(5);
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(tupled);
        if (ec) {
            if (!isTemporary(ec)) {
                co_return ec;
            }
            asio::steady_timer pause(executor, backoff);
            co_await pause.async_wait(tupled);
            // Consecutive temporary failures wait 5, 10, 20 and so on up to 640, then 1000 ms,
            // which keeps the loop from spinning while descriptors are short. One successful
            // accept resets the wait to 5.
            backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
            continue;
        }
        backoff = std::chrono::milliseconds(5);
        error_code ignored;
        // Sends small writes at once instead of holding them back to be merged; the connection
        // works without it, so a failure is ignored.
        socket.set_option(tcp::no_delay(true), ignored);
        asio::co_spawn(executor, httpConnection(std::move(socket), context), connectionEnded);
    }
}

}  // namespace front
