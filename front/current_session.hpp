#pragma once
// The current ECR session: the connection of the most recently opened session, through
// which the forwarder and locally answered requests reach the ECR.

#include "bridge/process/interfaces.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morva::front {

class SessionConnection;

// What became of a run of messages: how many of them, from the first, have wholly left, and
// the error of the write that failed, if one did.
struct RunSent {
    boost::system::error_code error;
    std::size_t sent = 0;
};

class CurrentSession final : public bridge::SessionSender {
  public:
    // One text message on the current connection, under that connection's write lock.
    // Fails with bridge::errc::noSession before the first session, and with the connection's
    // error once that session has ended.
    boost::asio::awaitable<boost::system::error_code> send(std::string text) override;

    // A run of messages on the current connection (SessionConnection::sendTexts).
    boost::asio::awaitable<RunSent> sendTexts(std::span<const std::string> texts);

    // Replaced when the next session opens; never cleared, so after the session has ended
    // it still names the closed connection.
    void set(std::shared_ptr<SessionConnection> connection) {
        connection_ = std::move(connection);
        ++generation_;
    }
    std::shared_ptr<SessionConnection> get() const { return connection_; }
    // How many sessions have been set: 0 before the first. Tells sessions apart without
    // comparing addresses.
    std::uint64_t generation() const { return generation_; }

  private:
    // Every task runs on the one io_context thread, so replacing it is always whole.
    std::shared_ptr<SessionConnection> connection_;
    std::uint64_t generation_ = 0;
};

}  // namespace morva::front
