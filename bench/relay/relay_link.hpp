#pragma once
// One peer under test between the benchmark's two ends: the ECR's connection to it and the
// terminal connection it opened. Runs send numbered messages one way and check them on
// arrival; a window of 1 is the sequential run, a window as large as the count the pipelined.

#include "bench/relay/outbox.hpp"
#include "bench/relay/tally.hpp"
#include "bench/relay/ws_frames.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <optional>

namespace relaybench {

// How the ECR talks to the peer: plain TCP (socat), WebSocket binary messages carrying the
// terminal's bytes (websockify), or WebSocket text requests (the bridge).
enum class EcrWire { tcp, websocketBinary, websocketText };

struct RunSpec {
    Direction direction = Direction::toTerminal;
    std::size_t count = 0;
    std::size_t window = 1;  // messages sent and not yet arrived, at most
    Clock::duration idleLimit = std::chrono::seconds(10);
    // Called after each whole message, with the number of whole ones so far.
    std::function<void(std::size_t)> onWhole;
};

class RelayLink {
  public:
    RelayLink(boost::asio::io_context& io, EcrWire wire);

    // Connects (retrying while the port is not yet open) and, on a WebSocket, upgrades.
    boost::asio::awaitable<std::optional<std::string>> connectEcr(std::uint16_t port,
                                                                  Clock::duration timeout);
    void attachTerminal(boost::asio::ip::tcp::socket socket);

    boost::asio::awaitable<RunResult> run(RunSpec spec);

    // Messages that came while no run of their direction was on.
    std::size_t stray() const { return stray_; }
    void close();

  private:
    boost::asio::awaitable<void> readEcr(std::string early);
    boost::asio::awaitable<void> readTerminal();
    void deliver(Direction direction, std::string_view bytes, Clock::time_point at);
    std::string encode(Direction direction, std::uint32_t seq) const;
    Tally& tally(Direction d) { return d == Direction::toTerminal ? toTerminal_ : toEcr_; }
    Signal& arrivals(Direction d) { return d == Direction::toTerminal ? terminalGot_ : ecrGot_; }
    std::string& partial(Direction d) {
        return d == Direction::toTerminal ? terminalPartial_ : ecrPartial_;
    }

    boost::asio::io_context& io_;
    EcrWire wire_;
    boost::asio::ip::tcp::socket ecr_;
    std::optional<boost::asio::ip::tcp::socket> terminal_;
    Outbox ecrOut_;
    std::optional<Outbox> terminalOut_;
    FrameDecoder decoder_;
    Tally toTerminal_, toEcr_;
    Signal terminalGot_, ecrGot_;
    // How many received messages the waiting sender needs before it goes on.
    std::size_t terminalWake_ = 0, ecrWake_ = 0;
    std::string terminalPartial_, ecrPartial_;
    std::size_t stray_ = 0;
};

}  // namespace relaybench
