#pragma once
// The two HTTP handlers, called by the server's connection task after it has read a request.

#include "front/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

namespace morva::front {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The ECR session on "/echo": takes the session lock, upgrades, reads and decodes messages and
// hands each to a request task, then closes and releases the lock. Owns the connection from
// here on. `alreadyRead`: what the client sent after the request's headers, read with them;
// the session reads it first.
boost::asio::awaitable<void> MainHandler(boost::asio::ip::tcp::socket socket, HttpRequest request,
                                         FrontContext& context, std::string alreadyRead = {});

// The emulator page for every other request, written under the front's write limit. Returns
// whether the connection may carry the next request.
boost::asio::awaitable<bool> Home(boost::asio::ip::tcp::socket& socket, const HttpRequest& request,
                                  FrontContext& context);

}  // namespace morva::front
