#pragma once
// The two guards every wait of a front connection runs under: a deadline that cancels the
// socket's operations when the time is up, and a place in the list of connections that may
// be let go at the file-descriptor limit.

#include "front/waiting_requests.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

namespace morva::front {

// Cancels the socket's operations unless the guard went first; `done` outlives the frame of
// the coroutine that made it.
class Deadline {
  public:
    Deadline(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds limit)
        : timer_(socket.get_executor(), limit), done_(std::make_shared<bool>(false)) {
        timer_.async_wait([&socket, done = done_](const boost::system::error_code& ec) {
            if (!ec && !*done) {
                boost::system::error_code ignored;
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
    boost::asio::steady_timer timer_;
    std::shared_ptr<bool> done_;
};

// Lists the connection for as long as it lives; one let go at the descriptor limit has been
// closed and taken off the list already.
class Listing {
  public:
    Listing(WaitingRequests* waiting, boost::asio::ip::tcp::socket& socket)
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
    boost::asio::ip::tcp::socket& socket_;
    WaitingRequests::Entry entry_{};
};

}  // namespace morva::front
