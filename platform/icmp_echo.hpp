#pragma once
// The ICMP echo of the link's reachability test.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <memory>
#include <span>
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
// again, and several echoes may wait at once, each matched to its own reply. The caller
// decides which echoes go out together: it prepares each, hands a burst of them to send() in
// one call, and waits for each on its own.
class EchoClient {
  public:
    // One echo, from prepare() to the end of its wait; what it holds is the system's own.
    struct Echo;
    struct Prepared {
        // Empty when the echo cannot go out: then failure says why (prepareError or
        // socketError).
        std::shared_ptr<Echo> echo;
        EchoResult failure;
    };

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
    // A new echo to the host, not sent yet; its time limit counts from now.
    boost::asio::awaitable<Prepared> prepare(std::chrono::milliseconds timeout);
    // Sends the echoes, in their order, in as few system calls as the system allows. One
    // that cannot go out ends its wait at once, not sent.
    void send(std::span<const std::shared_ptr<Echo>> echoes);
    // Waits for the reply that carries the echo's own identifier, sequence number and token,
    // up to its time limit. Replies to anybody else's echo are ignored.
    boost::asio::awaitable<EchoResult> wait(std::shared_ptr<Echo> echo);
    // One echo on its own: prepare, send and wait.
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
