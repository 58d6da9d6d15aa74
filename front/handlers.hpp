#pragma once
// The two HTTP handlers, called by the server's connection task after it has read a request.

#include "front/ecr_stream.hpp"
#include "front/http_request.hpp"
#include "front/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string_view>

namespace morva::front {

// The ECR session on "/echo": takes the session lock, upgrades, reads and decodes messages and
// hands each to a request task, then closes and releases the lock. Owns the connection from
// here on.
boost::asio::awaitable<void> MainHandler(EcrStream stream, HttpRequest request,
                                         FrontContext& context);

// The emulator page for every other request, with a Set-Cookie header when setCookie is not
// empty. Returns whether the connection may carry the next request.
boost::asio::awaitable<bool> Home(EcrStream& stream, const HttpRequest& request,
                                  std::string_view setCookie = {});

// The answer to a page request without the access key: 401, or 429 for an address that
// keeps guessing. The connection carries no further request.
boost::asio::awaitable<void> PageRefused(EcrStream& stream, const HttpRequest& request,
                                         bool rateLimited);

}  // namespace morva::front
