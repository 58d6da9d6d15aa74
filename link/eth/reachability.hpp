#pragma once
// The reachability echo of the Ethernet link: the platform's echo client, one per link, or a
// test's stand-in (one that answers in any order it likes).

#include "platform/icmp_echo.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

namespace morva::link::eth {

class Reachability {
  public:
    virtual ~Reachability() = default;
    // A new connection to the terminal: the next echo resolves this host again.
    virtual void setHost(std::string host) = 0;
    // Opens the echo socket now; the error when no echo socket can be opened.
    virtual boost::system::error_code open() { return {}; }
    // One echo; several may wait at once, each for its own reply.
    virtual boost::asio::awaitable<platform::EchoResult> echo(
        std::chrono::milliseconds timeout) = 0;
    virtual void close() = 0;
};

// The platform's echo client, one socket per link. The requests that have taken their place
// in the outbox and wait for their echo make the burst: their echoes go out together, in one
// send, once the burst stops growing (the messages the ECR sent together each take a turn of
// the io_context to arrive). On a near terminal a burst's replies then come back together,
// and their frames go out in one write.
class PlatformReachability final : public Reachability {
  public:
    explicit PlatformReachability(boost::asio::any_io_executor executor);
    ~PlatformReachability() override;

    void setHost(std::string host) override;
    boost::system::error_code open() override;
    boost::asio::awaitable<platform::EchoResult> echo(std::chrono::milliseconds timeout) override;
    void close() override;

  private:
    struct Burst;
    std::shared_ptr<Burst> burst_;
};

// The dated log line, once per process, when no echo socket can be opened at all.
std::string echoSocketCauseLine(const boost::system::error_code& socketError);

}  // namespace morva::link::eth
