#pragma once
// The two HTTP handlers, called by the server's connection task after it has read a request.

#include "front/ecr_stream.hpp"
#include "front/http_request.hpp"
#include "front/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

namespace morva::front {

// The ECR session on "/echo": takes the session lock, upgrades, reads and decodes messages and
// hands each to a request task, then closes and releases the lock. Owns the connection from
// here on. `alreadyRead`: what the client sent after the request's headers, read with them;
// the session reads it first.
boost::asio::awaitable<void> MainHandler(EcrStream stream, HttpRequest request,
                                         FrontContext& context, std::string alreadyRead = {});

// The emulator page for every other request, with a Set-Cookie header when setCookie is not
// empty, written under the front's write limit. Returns whether the connection may carry the
// next request.
boost::asio::awaitable<bool> Home(EcrStream& stream, const HttpRequest& request,
                                  FrontContext& context, std::string_view setCookie = {});

// The answer to a page request without the access key: 401, or 429 for an address that
// keeps guessing, under the front's write limit. The connection carries no further request.
boost::asio::awaitable<void> PageRefused(EcrStream& stream, const HttpRequest& request,
                                         bool rateLimited, FrontContext& context);

}  // namespace morva::front
