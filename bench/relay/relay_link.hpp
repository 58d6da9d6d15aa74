#pragma once
// One peer under test between the benchmark's two ends: the ECR's connection to it and the
// terminal connection it opened, each served by a thread of its own. Runs send numbered
// messages one way and check them on arrival; a window of 1 is the sequential run, a window as
// large as the count the pipelined.

#include "bench/relay/outbox.hpp"
#include "bench/relay/tally.hpp"
#include "bench/relay/ws_frames.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <functional>
#include <future>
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
    // Called after each whole message, with the number of whole ones so far, on the
    // receiving end's thread.
    std::function<void(std::size_t)> onWhole;
    // Messages written per call, never more than the window.
    std::size_t batch = 1;
};

class RelayLink {
  public:
    // tls: the ECR's WebSocket goes over TLS (wss).
    RelayLink(boost::asio::io_context& ecrIo, boost::asio::io_context& terminalIo, EcrWire wire,
              bool tls = false);

    // On the ECR's thread: connects (retrying while the port is not yet open) and, on a
    // WebSocket, upgrades.
    boost::asio::awaitable<std::optional<std::string>> connectEcr(std::uint16_t port,
                                                                  Clock::duration timeout);
    // A socket of the terminal's thread.
    void attachTerminal(boost::asio::ip::tcp::socket socket);

    // From the main thread: a run, waited for. startRun and finishRun let two runs (one
    // each way) go on at the same time; the future tells whether the run stalled.
    RunResult run(const RunSpec& spec);
    std::future<bool> startRun(const RunSpec& spec);
    RunResult finishRun(Direction direction, bool stalled);

    // The TLS handshake's time, over TLS.
    std::optional<Clock::duration> handshakeTime() const { return handshakeTime_; }
    // Messages that came while no run of their direction was on.
    std::size_t stray() const { return stray_; }
    // From the main thread.
    void close();

  private:
    boost::asio::awaitable<bool> send(RunSpec spec);
    boost::asio::io_context& sender(Direction d) {
        return d == Direction::toTerminal ? ecrIo_ : terminalIo_;
    }
    boost::asio::io_context& receiver(Direction d) {
        return d == Direction::toTerminal ? terminalIo_ : ecrIo_;
    }
    std::atomic<std::size_t>& wake(Direction d) {
        return d == Direction::toTerminal ? terminalWake_ : ecrWake_;
    }
    boost::asio::awaitable<void> readEcr(std::string early);
    // The ECR's end, TLS or not.
    boost::asio::awaitable<std::pair<boost::system::error_code, std::size_t>> readSomeEcr(
        boost::asio::mutable_buffer buffer);
    boost::asio::awaitable<boost::system::error_code> writeEcr(const std::string& bytes);
    boost::asio::awaitable<void> readTerminal();
    void deliver(Direction direction, std::string_view bytes, Clock::time_point at);
    std::string encode(Direction direction, std::uint32_t seq) const;
    Tally& tally(Direction d) { return d == Direction::toTerminal ? toTerminal_ : toEcr_; }
    Signal& arrivals(Direction d) { return d == Direction::toTerminal ? terminalGot_ : ecrGot_; }
    std::string& partial(Direction d) {
        return d == Direction::toTerminal ? terminalPartial_ : ecrPartial_;
    }

    boost::asio::io_context& ecrIo_;
    boost::asio::io_context& terminalIo_;
    EcrWire wire_;
    boost::asio::ip::tcp::socket ecr_;
    std::optional<boost::asio::ip::tcp::socket> terminal_;
    boost::asio::ssl::context tlsContext_{boost::asio::ssl::context::tls_client};
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
    bool useTls_;
    std::optional<Clock::duration> handshakeTime_;
    Outbox ecrOut_;
    std::optional<Outbox> terminalOut_;
    FrameDecoder decoder_;
    Tally toTerminal_, toEcr_;
    // On the sending end's thread: wakes the sender when enough messages have come.
    Signal terminalGot_, ecrGot_;
    // How many received messages the waiting sender needs before it goes on; 0: none waits.
    std::atomic<std::size_t> terminalWake_ = 0, ecrWake_ = 0;
    std::string terminalPartial_, ecrPartial_;
    std::atomic<std::size_t> stray_ = 0;
};

}  // namespace relaybench
