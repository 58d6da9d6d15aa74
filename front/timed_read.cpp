#include "front/timed_read.hpp"

#include "front/deadline.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>

namespace morva::front {

using boost::system::error_code;

asio::awaitable<error_code> readRequestWithin(asio::ip::tcp::socket& socket,
                                              boost::beast::flat_buffer& buffer,
                                              RequestParser& parser,
                                              std::chrono::milliseconds limit,
                                              WaitingRequests* waiting) {
    Listing listed(waiting, socket);
    Deadline deadline(socket, limit);
    auto [ec, n] = co_await http::async_read_header(socket, buffer, parser,
                                                    asio::as_tuple(asio::use_awaitable));
    (void)n;
    co_return ec;
}

}  // namespace morva::front
