#include "bridge/diag/log.hpp"
#include "front/handlers.hpp"
#include "front/page/page.hpp"
#include "front/timed_write.hpp"
#include "util/net.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>

namespace morva::front {

namespace {
template <class Body>
http::response<Body> pageResponse(const HttpRequest& request) {
    http::response<Body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.keep_alive(request.keep_alive());
    return response;
}
}  // namespace

asio::awaitable<bool> Home(asio::ip::tcp::socket& socket, const HttpRequest& request,
                           FrontContext& context) {
    std::string body = page::renderHome(request[http::field::host]);
    boost::system::error_code ec;
    bool keepAlive = request.keep_alive();
    if (request.method() == http::verb::head) {
        // The headers a GET would get, without the body.
        auto response = pageResponse<http::empty_body>(request);
        response.content_length(body.size());
        ec = co_await writeWithin(socket, response, context.limits.writeTime, &context.waiting);
    } else {
        auto response = pageResponse<http::string_body>(request);
        response.body() = std::move(body);
        response.prepare_payload();
        ec = co_await writeWithin(socket, response, context.limits.writeTime, &context.waiting);
    }
    if (ec) {
        diag::log("ERROR: ", ec);
        co_return false;
    }
    co_return keepAlive;
}

}  // namespace morva::front
