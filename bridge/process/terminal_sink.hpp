#pragma once
// Where a link's reader puts what the terminal sent: the forwarder's side of the terminal->ECR
// road, called straight from the reader so that a message leaves for the ECR in the turn of
// the io thread that read it.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace morva::bridge {

class TerminalSink {
  public:
    // The messages one read of the terminal completed, in order, so that they can leave
    // together. The reader reads on only once this returns: a stalled ECR holds up reading
    // from the terminal instead of piling messages up. Never throws for a failed send; the
    // forwarder logs it (and may keep the messages).
    virtual boost::asio::awaitable<void> forward(std::vector<std::string> messages) = 0;

  protected:
    TerminalSink() = default;
    ~TerminalSink() = default;
    TerminalSink(const TerminalSink&) = delete;
    TerminalSink& operator=(const TerminalSink&) = delete;
};

}  // namespace morva::bridge
