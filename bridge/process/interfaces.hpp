#pragma once
// What request processing needs of the link and of the ECR front.

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace morva::bridge {

// The link's write: takes one complete terminal frame (with its 0x00), writes it whole,
// and may be called by several request tasks at once without interleaving their frames;
// frames reach the terminal in the order of the calls. Logs its own failure.
class FrameWriter {
  public:
    virtual ~FrameWriter() = default;
    virtual boost::asio::awaitable<boost::system::error_code> write(std::string frame) = 0;
    // Returns when one more frame would be taken, or after a short grace when it still would
    // not be (it is then refused as write() says): the ECR's reader waits here before it
    // takes its next message, so that a burst meets the bound only when the terminal really
    // lags. The link's outbox owns the bound and this wait; the front has none of its own.
    virtual boost::asio::awaitable<void> waitForRoom() { co_return; }
    // False when waitForRoom() would return at once: the reader then skips it (and the
    // coroutine frame an await costs).
    virtual bool mustWaitForRoom() const { return false; }
};

// The current ECR session's send: one WebSocket text message, serialised with every other
// send on that connection. Fails when no session was opened yet or it has ended.
class SessionSender {
  public:
    virtual ~SessionSender() = default;
    virtual boost::asio::awaitable<boost::system::error_code> send(std::string text) = 0;
};

}  // namespace morva::bridge
