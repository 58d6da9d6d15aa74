#include "front/timed_read.hpp"
#include "front/tls_stream.hpp"
#include "util/net.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>
#include <memory>

namespace morva::front {

using boost::system::error_code;

namespace {

// Cancels the socket's read unless the read was done first; `done` outlives the reader's frame.
class Deadline {
  public:
    Deadline(asio::ip::tcp::socket& socket, std::chrono::milliseconds limit)
        : timer_(socket.get_executor(), limit), done_(std::make_shared<bool>(false)) {
        timer_.async_wait([&socket, done = done_](const error_code& ec) {
            if (!ec && !*done) {
                error_code ignored;
                socket.cancel(ignored);
            }
        });
    }
    ~Deadline() {
        *done_ = true;
        timer_.cancel();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

  private:
    asio::steady_timer timer_;
    std::shared_ptr<bool> done_;
};

// Lists the connection while its headers are read; one let go at the descriptor limit has
// been closed and taken off the list already.
class Listing {
  public:
    Listing(WaitingRequests* waiting, asio::ip::tcp::socket& socket)
        : waiting_(waiting), socket_(socket) {
        if (waiting_ != nullptr) {
            entry_ = waiting_->add(socket);
        }
    }
    ~Listing() {
        if (waiting_ != nullptr && socket_.is_open()) {
            waiting_->remove(entry_);
        }
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

  private:
    WaitingRequests* waiting_;
    asio::ip::tcp::socket& socket_;
    WaitingRequests::Entry entry_{};
};

}  // namespace

asio::awaitable<error_code> readRequestWithin(EcrStream& stream, boost::beast::flat_buffer& buffer,
                                              RequestParser& parser,
                                              std::chrono::milliseconds limit,
                                              WaitingRequests* waiting) {
    constexpr auto tupled = asio::as_tuple(asio::use_awaitable);
    auto& socket = stream.socket();
    error_code ec;
    {
        Listing listed(waiting, socket);
        Deadline deadline(socket, limit);
        std::tie(ec, std::ignore) =
            co_await http::async_read_header(stream, buffer, parser, tupled);
    }
    if (ec || parser.is_done()) {
        co_return ec;
    }
    Deadline deadline(socket, limit);
    std::tie(ec, std::ignore) = co_await http::async_read(stream, buffer, parser, tupled);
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
