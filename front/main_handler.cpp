#include "bridge/diag/check_close.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/records/read.hpp"
#include "bridge/records/render.hpp"
#include "front/errors.hpp"
#include "front/handlers.hpp"
#include "front/handshake_check.hpp"
#include "front/session_connection.hpp"
#include "front/session_watch.hpp"
#include "util/fault.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <optional>

namespace morva::front {

using boost::system::error_code;

namespace {

constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

void reportRecovered(const std::exception_ptr& fault) {
    diag::console("Server recovered in defer func, continue...  " + util::describeFault(fault) +
                  "\n");
}

// Answers a refused upgrade with 403 Forbidden or 400 Bad Request.
asio::awaitable<void> refuse(EcrStream& stream, const HttpRequest& request, http::status status,
                             std::string body) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::sec_websocket_version, "13");
    response.keep_alive(false);
    response.body() = std::move(body);
    response.prepare_payload();
    (void)co_await http::async_write(stream, response, tupled);
}

// Everything that can refuse the upgrade without a session, in this order: what the
// WebSocket server checks first (its own answer), the Origin rules (403), the rest of the
// server's checks (its answer), the key's form (400). Runs before the session lock, so a
// refused upgrade is answered at once; a request that passes is accepted after the lock.
asio::awaitable<error_code> refuseEarly(SessionConnection& connection, const HttpRequest& request,
                                        const HostPolicy& hosts) {
    auto& stream = connection.stream().next_layer().next_layer();
    bool serverRefuses = !websocket::is_upgrade(request);
    if (!serverRefuses) {
        if (auto ec = originRefusal(request, hosts)) {
            co_await refuse(stream, request, http::status::forbidden, "Forbidden\n");
            co_return ec;
        }
        serverRefuses = webSocketServerRefuses(request);
    }
    if (serverRefuses) {
        auto [ec] = co_await connection.stream().async_accept(request, tupled);
        if (!ec) {
            // It was not refused after all; without the session lock it cannot be served.
            error_code ignored;
            connection.close(ignored);
            ec = errc::upgradeRefused;
        }
        co_return ec;
    }
    if (!wellFormedWebSocketKey(request[http::field::sec_websocket_key])) {
        co_await refuse(stream, request, http::status::bad_request, "Bad Request\n");
        co_return errc::badWebSocketKey;
    }
    co_return error_code{};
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
            if (connection.endedSilent()) {
                ec = errc::ecrSilent;
            } else if (ws.next_layer().refusedCloseCode()) {
                ec = websocket::error::bad_close_code;
            }
            diag::log("read:", ec);
            co_return;
        }
        std::string raw = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        diag::log("RECV: " + raw);

        records::jsonEntity envelope;
        if (auto failure = records::read(raw, envelope)) {
            diag::log("Сбой демаршалинга JSON:", failure->text);
            co_return;
        }
        diag::log("Unmarshaled JSON: " + records::render(envelope));

        // A burst waits here for a moment while the link's queue is full.
        if (context.process.writer.crowded()) {
            co_await context.process.writer.waitForRoom();
        }
        // Not awaited: the next message is read while this one is processed.
        asio::co_spawn(ws.get_executor(),
                       bridge::process(std::move(envelope), std::move(raw), context.process),
                       requestEnded);
    }
}

}  // namespace

asio::awaitable<void> MainHandler(EcrStream stream, HttpRequest request, FrontContext& context) {
    std::shared_ptr<SessionConnection> connection;
    // Held for the whole session; released once the connection is closed.
    std::optional<util::AsyncLock::Guard> session;
    bool upgraded = false;
    std::exception_ptr fault;
    try {
        connection = std::make_shared<SessionConnection>(std::move(stream));
        if (auto ec = co_await refuseEarly(*connection, request, context.hosts)) {
            diag::log("upgrade:" + ec.message() + refusedValue(request, ec));
            co_return;
        }
        auto [lockError, held] = co_await context.sessionLock.hold();
        if (lockError) {
            co_return;  // the wait was cancelled: no session, the connection is dropped
        }
        session.emplace(std::move(held));
        if (context.status != nullptr) {
            context.status->sessionOpen = true;
            context.status->sessionSince = status::Clock::now();
        }
        auto [ec] = co_await connection->stream().async_accept(request, tupled);
        if (ec) {
            diag::log("upgrade:" + ec.message());
        } else {
            upgraded = true;
            if (context.status != nullptr) {
                ++context.status->counters.sessionsServed;
            }
            if (context.held != nullptr) {
                co_await context.held->admit(context.session, connection);
            } else {
                context.session.set(connection);
            }
            asio::co_spawn(connection->stream().get_executor(),
                           watchSession(connection, context.limits), asio::detached);
            co_await readMessages(*connection, context);
        }
    } catch (...) {
        fault = std::current_exception();
    }
    if (upgraded) {
        diag::checkClose(*connection);
    } else if (connection) {
        error_code ignored;
        connection->close(ignored);
    }
    if (session) {
        if (context.status != nullptr) {
            context.status->sessionOpen = false;
        }
        session.reset();
    }
    if (fault) {
        reportRecovered(fault);
    }
}

}  // namespace morva::front
