/*
 * Runs the two waits at the start of a connection, the TLS detection and handshake and the reading
 * of a request's headers. Each holds its listing and its deadline as locals of the coroutine, so
 * both end with the wait, however it ends.
 */
#include "front/timed_read.hpp"
#include "front/deadline.hpp"
#include "front/tls_stream.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>

namespace morva::front {

using boost::system::error_code;

asio::awaitable<error_code> readRequestWithin(EcrStream& stream, boost::beast::flat_buffer& buffer,
                                              RequestParser& parser,
                                              std::chrono::milliseconds limit,
                                              WaitingRequests* waiting) {
    Listing listed(waiting, stream.socket());
    Deadline deadline(stream.socket(), limit);
    // A failed or cancelled read comes back as a value here, not as an exception. Bytes read past
    // the headers stay in `buffer` for the next reader.
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser,
                                                    asio::as_tuple(asio::use_awaitable));
    (void)n;
    co_return ec;
}

asio::awaitable<error_code> openWithin(EcrStream& stream, boost::beast::flat_buffer& buffer,
                                       TlsServer& tls, std::chrono::milliseconds limit,
                                       WaitingRequests* waiting) {
    auto& socket = stream.socket();
    Listing listed(waiting, socket);
    Deadline deadline(socket, limit);
    co_return co_await openEcrStream(stream, buffer, tls);
}

}  // namespace morva::front
