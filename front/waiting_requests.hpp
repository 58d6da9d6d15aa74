#pragma once
// The connections whose request has not all come in yet, oldest first. When the process runs
// out of file descriptors the oldest of them is let go, so that a flood of slow requests
// cannot keep a real ECR from connecting.

#include <boost/asio/ip/tcp.hpp>
#include <list>

namespace morva::front {

class WaitingRequests {
  public:
    using Entry = std::list<boost::asio::ip::tcp::socket*>::iterator;

    Entry add(boost::asio::ip::tcp::socket& socket) {
        return sockets_.insert(sockets_.end(), &socket);
    }
    void remove(Entry entry) { sockets_.erase(entry); }
    bool empty() const { return sockets_.empty(); }

    // Closes the oldest waiting connection (its read then fails); false when none waits.
    bool dropOldest() {
        if (sockets_.empty()) {
            return false;
        }
        boost::system::error_code ignored;
        sockets_.front()->close(ignored);
        sockets_.pop_front();
        return true;
    }

  private:
    std::list<boost::asio::ip::tcp::socket*> sockets_;
};

}  // namespace morva::front
