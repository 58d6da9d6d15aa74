#pragma once
// Where the terminal's answers go: one TCP connection or the pseudo-terminal.

#include <string>

namespace sim {

class Peer {
  public:
    virtual ~Peer() = default;
    // Queues one complete answer (document and 0x00); answers leave in the order queued.
    // An answer for a peer that has gone away is dropped with a note.
    virtual void send(std::string frame) = 0;
    // "conn 3" or "pty", for the notes on standard error.
    virtual const std::string& name() const = 0;
};

}  // namespace sim
