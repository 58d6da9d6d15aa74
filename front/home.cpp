/*
 * Builds and writes the answers to page requests: the page itself, or a short text refusal with
 * 401 or 429. Both go out through writeWithin, under the same time limit. Home's result tells the
 * connection loop whether to read another request, while PageRefused marks its response as the
 * last one and leaves shutting down the socket to the caller.
 */
#include "bridge/diag/log.hpp"
#include "front/handlers.hpp"
#include "front/page/page.hpp"
#include "front/timed_write.hpp"
#include "util/net.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>

namespace morva::front {

namespace {
// Shared by GET and HEAD so that their common headers cannot drift apart. The body and its length
// are left to the caller.
template <class Body>
http::response<Body> pageResponse(const HttpRequest& request, std::string_view setCookie) {
    http::response<Body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    if (!setCookie.empty()) {
        response.set(http::field::set_cookie, setCookie);
        // The answer carries the key: no cache keeps it.
        response.set(http::field::cache_control, "no-store");
    }
    response.keep_alive(request.keep_alive());
    return response;
}
}  // namespace

asio::awaitable<bool> Home(EcrStream& stream, const HttpRequest& request, FrontContext& context,
                           std::string_view setCookie) {
    // Rendered before the method is looked at, because HEAD needs the size of the page too.
    std::string body = page::renderHome(request[http::field::host]);
    boost::system::error_code ec;
    bool keepAlive = request.keep_alive();
    if (request.method() == http::verb::head) {
        // The headers a GET would get, without the body.
        auto response = pageResponse<http::empty_body>(request, setCookie);
        // Set by hand: prepare_payload would take the length from the empty body and announce 0
        // instead of the page's size.
        response.content_length(body.size());
        ec = co_await writeWithin(stream, response, context.limits.writeTime, &context.waiting);
    } else {
        auto response = pageResponse<http::string_body>(request, setCookie);
        response.body() = std::move(body);
        response.prepare_payload();
        ec = co_await writeWithin(stream, response, context.limits.writeTime, &context.waiting);
    }
    // After a failed write the response may be cut short, so the connection is given up even if
    // the client asked to keep it.
    if (ec) {
        diag::log("ERROR: ", ec);
        co_return false;
    }
    co_return keepAlive;
}

asio::awaitable<void> PageRefused(EcrStream& stream, const HttpRequest& request, bool rateLimited,
                                  FrontContext& context) {
    const auto status = rateLimited ? http::status::too_many_requests : http::status::unauthorized;
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    // Each status gets its own header: 429 tells the client to wait one second, and 401 must name
    // an authentication scheme under HTTP.
    if (rateLimited) {
        response.set(http::field::retry_after, "1");
    } else {
        response.set(http::field::www_authenticate, "Bearer");
    }
    response.keep_alive(false);
    // HEAD may carry no body. Here prepare_payload then announces length 0, unlike Home, which
    // announces the length a GET would have.
    if (request.method() != http::verb::head) {
        response.body() = rateLimited ? std::string("Too Many Requests\n")
                                      : std::string("Unauthorized: open this page as /?key=KEY\n");
    }
    response.prepare_payload();
    (void)co_await writeWithin(stream, response, context.limits.writeTime, &context.waiting);
}

}  // namespace morva::front
