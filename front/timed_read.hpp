#pragma once
// Reading one HTTP request, and a connection's TLS handshake, under a time limit.

#include "front/ecr_stream.hpp"
#include "front/waiting_requests.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>

namespace morva::front {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Reads the request's line and headers into `parser` within `limit` (the connection's socket
// is cancelled when the time is up: operation_aborted). A body is left unread: no path of the
// front takes one, and the caller refuses it (parser.is_done() is false). While it reads, the
// connection is listed in `waiting` (if given) so that it can be let go at the
// file-descriptor limit.
boost::asio::awaitable<boost::system::error_code> readRequestWithin(
    EcrStream& stream, boost::beast::flat_buffer& buffer, RequestParser& parser,
    std::chrono::milliseconds limit, WaitingRequests* waiting);

class TlsServer;

// openEcrStream (the TLS detection and handshake) within `limit`, listed in `waiting` like a
// request being read.
boost::asio::awaitable<boost::system::error_code> openWithin(EcrStream& stream,
                                                             boost::beast::flat_buffer& buffer,
                                                             TlsServer& tls,
                                                             std::chrono::milliseconds limit,
                                                             WaitingRequests* waiting);

}  // namespace morva::front
