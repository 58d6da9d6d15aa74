#pragma once
// The two HTTP handlers, called by the server's connection task after it has read a request.

#include "front/ecr_stream.hpp"
#include "front/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace morva::front {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The ECR session on "/echo": takes the session lock, upgrades, reads and decodes messages and
// hands each to a request task, then closes and releases the lock. Owns the connection from
// here on.
boost::asio::awaitable<void> MainHandler(EcrStream stream, HttpRequest request,
                                         FrontContext& context);

// The emulator page for every other request. Returns whether the connection may carry the
// next request.
boost::asio::awaitable<bool> Home(EcrStream& stream, const HttpRequest& request);

}  // namespace morva::front
