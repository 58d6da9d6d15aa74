#pragma once
// Where the terminal's answers go: one TCP connection or the pseudo-terminal.

#include <chrono>
#include <cstddef>
#include <string>

namespace morva::sim {

// One frame to write, and how.
struct Outgoing {
    std::string frame;  // a document and its 0x00
    // Not an answer: no status message goes in front of it (--joined) and --close-after
    // does not count it.
    bool unsolicited = false;
    std::size_t pieces = 0;  // write in pieces of this many bytes; 0: as the peer is set up
    std::chrono::milliseconds pieceGap{5};
};

class Peer {
  public:
    virtual ~Peer() = default;
    // Queues one frame; frames leave in the order queued. A frame for a peer that has gone
    // away is dropped with a note.
    virtual void write(Outgoing message) = 0;
    // Closes the connection once everything queued before has been written.
    virtual void hangUp() = 0;
    // "conn 3" or "pty", for the notes on standard error.
    virtual const std::string& name() const = 0;

    // One complete answer, written as the peer is set up.
    void send(std::string frame) { write(Outgoing{std::move(frame)}); }
};

}  // namespace morva::sim
