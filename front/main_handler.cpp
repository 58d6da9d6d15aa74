#include "bridge/diag/check_close.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/records/read.hpp"
#include "bridge/records/render.hpp"
#include "front/errors.hpp"
#include "front/handlers.hpp"
#include "front/handshake_check.hpp"
#include "front/key_gate.hpp"
#include "front/recovered.hpp"
#include "front/session_connection.hpp"
#include "front/session_watch.hpp"
#include "front/timed_write.hpp"
#include "util/fault.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <optional>
#include <variant>

namespace morva::front {

using boost::system::error_code;

namespace {

constexpr auto tupled = asio::as_tuple(asio::use_awaitable);

// Answers a refused upgrade with 400, 401, 403, 429 or 503, under the front's write limit.
asio::awaitable<void> refuse(EcrStream& stream, const HttpRequest& request, http::status status,
                             FrontContext& context) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::sec_websocket_version, "13");
    if (status == http::status::unauthorized) {
        response.set(http::field::www_authenticate, "Bearer");
    } else if (status == http::status::too_many_requests) {
        response.set(http::field::retry_after, "1");
    }
    response.keep_alive(false);
    response.body() = std::string(http::obsolete_reason(status)) + "\n";
    response.prepare_payload();
    (void)co_await writeWithin(stream, response, context.limits.writeTime, &context.waiting);
}

// The WebSocket server's own answer (101, or its refusal), under the front's write limit.
asio::awaitable<error_code> accept(SessionConnection& connection, const HttpRequest& request,
                                   const FrontLimits& limits) {
    Deadline deadline(connection.stream().next_layer().next_layer().socket(), limits.writeTime);
    auto [ec] = co_await connection.stream().async_accept(request, tupled);
    co_return ec;
}

// Returns when the client has closed its end (or the wait is cancelled). A client that sends
// something while it waits (a pipelined first frame) is there: it is not watched further.
asio::awaitable<void> clientCloses(asio::ip::tcp::socket& socket) {
    auto [ec] = co_await socket.async_wait(asio::socket_base::wait_read, tupled);
    if (ec) {
        co_return;
    }
    char byte = 0;
    const std::size_t n =
        socket.receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, ec);
    if (ec || n == 0) {
        co_return;  // closed or broken
    }
    asio::steady_timer never(socket.get_executor(), asio::steady_timer::time_point::max());
    (void)co_await never.async_wait(tupled);
}

// The session lock, or nothing when the client closes before it is had.
asio::awaitable<std::optional<util::AsyncLock::Guard>> waitForSession(SessionConnection& connection,
                                                                      FrontContext& context) {
    using namespace asio::experimental::awaitable_operators;
    auto& socket = connection.stream().next_layer().next_layer().socket();
    ++context.upgradesWaiting;
    auto outcome = co_await (context.sessionLock.hold() || clientCloses(socket));
    --context.upgradesWaiting;
    if (outcome.index() != 0) {
        co_return std::nullopt;
    }
    auto& [lockError, held] = std::get<0>(outcome);
    if (lockError) {
        co_return std::nullopt;  // the wait was cancelled
    }
    co_return std::optional<util::AsyncLock::Guard>(std::move(held));
}

void count(status::BridgeStatus* status, errc reason) {
    if (status == nullptr) {
        return;
    }
    auto& refused = status->counters.upgradesRefused;
    switch (reason) {
        case errc::twoOrigins:
        case errc::originNotAllowed:
            ++refused.origin;
            break;
        case errc::hostNotAllowed:
        case errc::hostHeaderNotAllowed:
            ++refused.host;
            break;
        case errc::keyMissing:
            ++refused.keyMissing;
            break;
        case errc::keyWrong:
            ++refused.keyWrong;
            break;
        case errc::rateLimited:
            ++refused.rateLimited;
            break;
        case errc::tooManyWaiting:
            ++refused.queueFull;
            break;
        default:
            break;
    }
}

// Everything that can refuse the upgrade without a session, in this order: what the
// WebSocket server checks first (its own answer), the Origin rules (403), the rest of the
// server's checks (its answer), the key's form (400), the access key (401, or 429 for an
// address that keeps guessing). Runs before the session lock, so a refused upgrade is
// answered at once; a request that passes is accepted after the lock.
asio::awaitable<Refusal> refuseEarly(SessionConnection& connection, const HttpRequest& request,
                                     FrontContext& context) {
    auto& stream = connection.stream().next_layer().next_layer();
    bool serverRefuses = !websocket::is_upgrade(request);
    if (!serverRefuses) {
        if (auto refusal = originRefusal(request, context.hosts, context.origins)) {
            co_await refuse(stream, request, http::status::forbidden, context);
            co_return refusal;
        }
        serverRefuses = webSocketServerRefuses(request);
    }
    if (serverRefuses) {
        auto ec = co_await accept(connection, request, context.limits);
        if (!ec) {
            // It was not refused after all; without the session lock it cannot be served.
            error_code ignored;
            connection.close(ignored);
            ec = errc::upgradeRefused;
        }
        co_return Refusal{ec, {}};
    }
    if (!wellFormedWebSocketKey(request[http::field::sec_websocket_key])) {
        co_await refuse(stream, request, http::status::bad_request, context);
        co_return Refusal{errc::badWebSocketKey, {}};
    }
    if (context.keys.required()) {
        error_code ec;
        const auto peer = stream.socket().remote_endpoint(ec);
        const auto verdict = co_await judgeKey(context.keys, request, peer.address(), true);
        if (verdict != KeyVerdict::admitted) {
            const bool limited = verdict == KeyVerdict::rateLimited;
            co_await refuse(stream, request,
                            limited ? http::status::too_many_requests : http::status::unauthorized,
                            context);
            // The address only: what was presented stays unsaid.
            co_return Refusal{limited                          ? errc::rateLimited
                              : verdict == KeyVerdict::missing ? errc::keyMissing
                                                               : errc::keyWrong,
                              "from " + peerAddressText(peer.address())};
        }
    }
    if (context.upgradesWaiting >= context.limits.waitingUpgrades) {
        // Each waiting upgrade holds a descriptor: the queue must not take them all.
        co_await refuse(stream, request, http::status::service_unavailable, context);
        co_return Refusal{errc::tooManyWaiting, {}};
    }
    co_return Refusal{};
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
            } else if (connection.endedStalled()) {
                ec = errc::ecrNotReading;
            } else if (ws.next_layer().refusedCloseCode()) {
                ec = websocket::error::bad_close_code;
            }
            diag::log("read:", ec);
            co_return;
        }
        std::string raw = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        diag::log("RECV: " + diag::messageInLine(raw));

        records::jsonEntity envelope;
        if (auto failure = records::read(raw, envelope)) {
            diag::log("Сбой демаршалинга JSON:", failure->text);
            co_return;
        }
        diag::log("Unmarshaled JSON: " + diag::messageInLine(records::render(envelope)));

        // The link's outbox says when the next message may be taken.
        if (context.process.writer.mustWaitForRoom()) {
            co_await context.process.writer.waitForRoom();
        }
        // Not awaited: the next message is read while this one is processed.
        asio::co_spawn(ws.get_executor(),
                       bridge::process(std::move(envelope), std::move(raw), context.process),
                       requestEnded);
    }
}

}  // namespace

asio::awaitable<void> MainHandler(EcrStream stream, HttpRequest request, FrontContext& context,
                                  std::string alreadyRead) {
    std::shared_ptr<SessionConnection> connection;
    // Held for the whole session; released once the connection is closed.
    std::optional<util::AsyncLock::Guard> session;
    bool upgraded = false;
    std::exception_ptr fault;
    try {
        connection = std::make_shared<SessionConnection>(std::move(stream), std::move(alreadyRead),
                                                         context.limits.sendStall);
        if (auto refusal = co_await refuseEarly(*connection, request, context)) {
            if (refusal.ec.category() == frontCategory()) {
                count(context.status, static_cast<errc>(refusal.ec.value()));
            }
            diag::log(refusal.logLine());
            co_return;
        }
        auto waited = co_await waitForSession(*connection, context);
        if (!waited) {
            // The client closed while it waited, or the wait was cancelled: no session.
            co_return;
        }
        session.emplace(std::move(*waited));
        if (context.status != nullptr) {
            context.status->sessionOpen = true;
            context.status->sessionSince = status::Clock::now();
        }
        if (auto ec = co_await accept(*connection, request, context.limits)) {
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
            util::spawnWithFaultPolicy(connection->stream().get_executor(),
                                       watchSession(connection, context.limits), reportRecovered);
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
