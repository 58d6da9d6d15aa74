#pragma once
// The ICMP echo of the link's reachability test.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <string>

namespace morva::platform {

struct EchoResult {
    // Set when no echo client could be prepared for the host (the name does not resolve).
    boost::system::error_code prepareError;
    bool sent = false;
    bool answered = false;
    // Set when no echo socket could be opened at all (no raw socket and no datagram socket).
    boost::system::error_code socketError;
    // From the send to the reply, when answered.
    std::chrono::nanoseconds roundTrip{};
};

// One echo client for one link, made once: the socket is opened on first use (or when
// setHost names a numeric address) and kept, the host is resolved once until setHost names it
// again, and several echoes may wait at once, each matched to its own reply.
class EchoClient {
  public:
    explicit EchoClient(boost::asio::any_io_executor executor);
    ~EchoClient();
    EchoClient(const EchoClient&) = delete;
    EchoClient& operator=(const EchoClient&) = delete;

    // The next echo resolves host again (a new connection to the terminal).
    void setHost(std::string host);
    // Opens the echo socket now (for the host's family; IPv4 while a name is unresolved) and
    // keeps it: the error when none can be opened, found at start-up rather than at the
    // first echo.
    boost::system::error_code open();
    // One echo request; waits up to timeout for the reply that carries its own identifier,
    // sequence number and token. Replies to anybody else's echo are ignored.
    boost::asio::awaitable<EchoResult> echo(std::chrono::milliseconds timeout);
    // Closes the socket; echoes still waiting end unanswered.
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A single echo with its own resolve and socket, for one-off checks.
boost::asio::awaitable<EchoResult> echoOnce(std::string host, std::chrono::milliseconds timeout);

}  // namespace morva::platform
