#pragma once
// Serves one byte stream (a TCP connection or the pseudo-terminal's master side): cuts what
// arrives at every 0x00, hands each message to the terminal and writes its answers back.

#include "sim/console.hpp"
#include "sim/peer.hpp"
#include "sim/terminal.hpp"
#include "util/net.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace morva::sim {

struct PeerSettings {
    std::size_t pieces = 0;      // write answers in pieces of this many bytes; 0: whole
    bool joined = false;         // a status message in front of every answer, one write
    std::size_t closeAfter = 0;  // close after this many answers; 0: never
    bool keepReading = false;    // read failures are retried, never end the stream (pty)
};

template <class Stream>
class StreamPeer : public Peer, public std::enable_shared_from_this<StreamPeer<Stream>> {
  public:
    StreamPeer(Stream stream, PeerSettings settings, std::string name);

    void write(Outgoing message) override;
    void hangUp() override;
    const std::string& name() const override { return name_; }

    // Reads and writes until the stream ends, close-after is reached or close() is called.
    static asio::awaitable<void> serve(std::shared_ptr<StreamPeer> self, Terminal& terminal,
                                       FrameLog& log);
    void close();

  private:
    asio::awaitable<void> readLoop(Terminal& terminal, FrameLog& log);
    asio::awaitable<void> writeLoop();
    asio::awaitable<boost::system::error_code> writeInPieces(const std::string& bytes,
                                                             std::size_t piece,
                                                             std::chrono::milliseconds gap);

    struct Queued {
        Outgoing message;
        bool hangUp = false;  // no frame: close here
    };

    Stream stream_;
    PeerSettings settings_;
    std::string name_;
    std::deque<Queued> queue_;
    asio::steady_timer wake_;
    bool closed_ = false;
};

}  // namespace morva::sim
