#pragma once
// Writing one HTTP answer under a time limit on each step, for every answer of the front: a
// client that stops reading cannot hold its connection (and its descriptor) for ever.

#include "front/deadline.hpp"
#include "front/ecr_stream.hpp"
#include "front/waiting_requests.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>

namespace morva::front {

// Writes the message; fails with operation_aborted when `limit` passes with no byte taken by
// the client. While it writes, the connection is listed in `waiting` (if given): an answer
// nobody reads is let go first at the file-descriptor limit.
template <bool isRequest, class Body, class Fields>
boost::asio::awaitable<boost::system::error_code> writeWithin(
    EcrStream& stream, boost::beast::http::message<isRequest, Body, Fields>& message,
    std::chrono::milliseconds limit, WaitingRequests* waiting) {
    boost::beast::http::serializer<isRequest, Body, Fields> serializer(message);
    Listing listed(waiting, stream.socket());
    while (!serializer.is_done()) {
        Deadline deadline(stream.socket(), limit);
        auto [ec, n] = co_await boost::beast::http::async_write_some(
            stream, serializer, boost::asio::as_tuple(boost::asio::use_awaitable));
        (void)n;
        if (ec) {
            co_return ec;
        }
    }
    co_return boost::system::error_code{};
}

}  // namespace morva::front
