/*
 * Runs one WebSocket session at a time, from handshake to close. MainHandler takes the session
 * lock, upgrades the socket, publishes the connection in context.session and stays in readMessages
 * until a read or a decode fails; then it closes and unlocks. Each message is processed in a task
 * of its own, so tasks can overlap and can still be running when the session has ended.
 */
#include "bridge/diag/check_close.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/front/errors.hpp"
#include "bridge/front/handlers.hpp"
#include "bridge/front/origin.hpp"
#include "bridge/front/session_connection.hpp"
#include "bridge/records/read.hpp"
#include "bridge/records/render.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>

namespace front {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// Errors come back as values, so exceptions in this code are left for real faults.
constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

// The pointer must not be null: rethrowing a null exception_ptr is undefined, so callers test it
// first.
std::string describe(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown fault";
    }
}

void reportRecovered(const std::exception_ptr& fault) {
    diag::console("Server recovered in defer func, continue...  " + describe(fault) + "\n");
}

// Answers a refused upgrade with 403 Forbidden.
asio::awaitable<void> forbid(asio::ip::tcp::socket& socket, const HttpRequest& request) {
    http::response<http::string_body> response{http::status::forbidden, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::sec_websocket_version, "13");
    response.keep_alive(false);
    response.body() = "Forbidden\n";
    response.prepare_payload();
    (void)co_await http::async_write(socket, response, tupled);
}

// The handshake checks come first (the WebSocket server answers those failures itself), then
// the same-origin rule, then the upgrade.
asio::awaitable<error_code> upgrade(SessionConnection& connection, const HttpRequest& request) {
    if (websocket::is_upgrade(request)) {
        // Stays empty when the header is absent, which keeps a missing Origin distinct from an
        // empty one.
        std::optional<std::string_view> origin;
        if (auto it = request.find(http::field::origin); it != request.end()) {
            origin = it->value();
        }
        if (!sameOrigin(origin, request[http::field::host])) {
            // Two layers below the WebSocket stream lies the TCP socket. The refusal is plain HTTP
            // and has to be written there, as no WebSocket handshake has taken place.
            co_await forbid(connection.stream().next_layer().next_layer(), request);
            co_return errc::originNotAllowed;
        }
    }
    // Also reached by requests that are not upgrades; the accept fails for them and its error is
    // returned.
    auto [ec] = co_await connection.stream().async_accept(request, tupled);
    co_return ec;
}

void requestEnded(const std::exception_ptr& fault, error_code) {
    // The result of a request is dropped; only a fault is worth a word.
    if (fault) {
        reportRecovered(fault);
    }
}

asio::awaitable<void> readMessages(SessionConnection& connection, FrontContext& context) {
    auto& ws = connection.stream();
    beast::flat_buffer buffer;
    for (;;) {
        // Text and binary alike; pings and close frames are answered inside the read.
        auto [ec, n] = co_await ws.async_read(buffer, tupled);
        (void)n;
        if (ec) {
            diag::log("read:", ec);
            co_return;
        }
        std::string raw = beast::buffers_to_string(buffer.data());
        // raw is a copy, so the buffer can be emptied. Without this the next read would append to
        // the old message and both would be decoded together.
        buffer.consume(buffer.size());
        diag::log("RECV: " + raw);

        records::jsonEntity envelope;
        if (auto failure = records::read(raw, envelope)) {
            // Text that cannot be decoded ends the whole session, whereas a fault inside a
            // processing task is reported and leaves the reading loop alone.
            diag::log("Сбой демаршалинга JSON:", failure->text);
            co_return;
        }
        // Has to come before the spawn, which moves envelope and raw into the task.
        diag::log("Unmarshaled JSON: " + records::render(envelope));

        // Not awaited: the next message is read while this one is processed.
        asio::co_spawn(ws.get_executor(),
                       bridge::process(std::move(envelope), std::move(raw), context.process),
                       requestEnded);
    }
}

}  // namespace

asio::awaitable<void> MainHandler(asio::ip::tcp::socket socket, HttpRequest request,
                                  FrontContext& context) {
    if (co_await context.sessionLock.lock()) {
        co_return;  // the wait was cancelled: no session, the connection is dropped
    }
    // Declared outside the try block because the close after it needs the connection when an
    // exception has cut the session short.
    std::shared_ptr<SessionConnection> connection;
    bool upgraded = false;
    std::exception_ptr fault;
    try {
        connection = std::make_shared<SessionConnection>(std::move(socket));
        if (auto ec = co_await upgrade(*connection, request)) {
            diag::log("upgrade:" + ec.message());
        } else {
            upgraded = true;
            // Set only after a successful upgrade, so a stream still in its handshake is never
            // published.
            context.session.set(connection);
            co_await readMessages(*connection, context);
        }
    } catch (...) {
        // Held back until the lock is released, so errors and exceptions share one way out. An
        // exception escaping past the unlock would leave later handshakes waiting.
        fault = std::current_exception();
    }
    // A refused or failed handshake left no open WebSocket to close.
    if (upgraded) {
        diag::checkClose(*connection);
    }
    // Comes after the close, so the next waiting handshake does not start before checkClose has
    // returned.
    context.sessionLock.unlock();
    if (fault) {
        reportRecovered(fault);
    }
}

}  // namespace front
