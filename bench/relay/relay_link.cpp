/*
 * Drives one peer from both ends and measures what passes through it. connectEcr opens the ECR's
 * side and starts readEcr; attachTerminal does the same for the terminal's side with readTerminal.
 * Both readers hand their bytes to deliver, which cuts them into messages and records them in the
 * direction's tally. A run is a send coroutine on the sending end's thread, held to its window by
 * the arrivals that deliver signals from the other thread. Connect both ends before a run, and
 * call close before the link is destroyed, because the readers use its members.
 */
#include "bench/relay/relay_link.hpp"

#include "bench/relay/client_threads.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace relaybench {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
// Makes an awaited operation return its error code as a value, so a refused connection or closed
// socket is handled in line instead of thrown.
constexpr auto await = asio::as_tuple(asio::use_awaitable);
}

// The two signals sit on the opposite executor from the one that receives: arrivals at the
// terminal wake the sender on the ECR's thread, and the other way round.
RelayLink::RelayLink(asio::io_context& ecrIo, asio::io_context& terminalIo, EcrWire wire, bool tls)
    : ecrIo_(ecrIo),
      terminalIo_(terminalIo),
      wire_(wire),
      ecr_(ecrIo),
      useTls_(tls),
      ecrOut_(ecrIo.get_executor(), [this](const std::string& bytes) { return writeEcr(bytes); }),
      decoder_(wire == EcrWire::websocketText),
      terminalGot_(ecrIo.get_executor()),
      ecrGot_(terminalIo.get_executor()) {}

// Returns nothing on success and the reason as text on failure. The deadline is checked after a
// failed attempt, so at least one is made even with a zero timeout. It covers connecting only, not
// the TLS handshake or the upgrade.
asio::awaitable<std::optional<std::string>> RelayLink::connectEcr(std::uint16_t port,
                                                                  Clock::duration timeout) {
    const tcp::endpoint peer(asio::ip::make_address("127.0.0.1"), port);
    auto deadline = Clock::now() + timeout;
    asio::steady_timer pause(ecrIo_);
    for (;;) {
        auto [ec] = co_await ecr_.async_connect(peer, await);
        if (!ec) {
            break;
        }
        boost::system::error_code ignored;
        // A socket whose connect failed is closed so that the next async_connect opens a new one.
        ecr_.close(ignored);
        if (Clock::now() >= deadline) {
            co_return "cannot connect to port " + std::to_string(port) + ": " + ec.message();
        }
        // The peer is still starting; its port opens without telling us.
        pause.expires_after(25ms);
        co_await pause.async_wait(await);
    }
    // Without this, Nagle's algorithm could hold back small messages and its delay would be
    // measured as the peer's.
    ecr_.set_option(tcp::no_delay(true));
    if (useTls_) {
        // The bench's own certificate: the handshake is measured, not the trust.
        tls_.emplace(ecr_, tlsContext_);
        SSL_set_tlsext_host_name(tls_->native_handle(), "localhost");
        const auto started = Clock::now();
        auto [hec] = co_await tls_->async_handshake(asio::ssl::stream_base::client, await);
        if (hec) {
            co_return "TLS handshake: " + hec.message();
        }
        handshakeTime_ = Clock::now() - started;
    }
    std::string early;
    if (wire_ != EcrWire::tcp) {
        auto request = upgradeRequest("127.0.0.1:" + std::to_string(port), "/echo");
        auto wec = co_await writeEcr(request);
        if (wec) {
            co_return "upgrade request: " + wec.message();
        }
        std::string head;
        char chunk[4096];
        std::size_t headLength = 0;
        while ((headLength = responseHeadLength(head)) == 0) {
            auto [rec, n] = co_await readSomeEcr(asio::buffer(chunk));
            if (rec) {
                co_return "upgrade answer: " + rec.message();
            }
            head.append(chunk, n);
        }
        if (head.compare(0, 12, "HTTP/1.1 101") != 0) {
            co_return "upgrade refused: " + head.substr(0, head.find("\r\n"));
        }
        // The read that completed the head may also have brought the first frames; they go to the
        // reader, or they would be lost.
        early = head.substr(headLength);
    }
    asio::co_spawn(ecrIo_, readEcr(std::move(early)), asio::detached);
    co_return std::nullopt;
}

asio::awaitable<std::pair<boost::system::error_code, std::size_t>> RelayLink::readSomeEcr(
    asio::mutable_buffer buffer) {
    auto [ec, n] = tls_ ? co_await tls_->async_read_some(buffer, await)
                        : co_await ecr_.async_read_some(buffer, await);
    co_return std::pair{ec, n};
}

// The bytes are held by reference, so the caller must keep them alive until the write completes.
asio::awaitable<boost::system::error_code> RelayLink::writeEcr(const std::string& bytes) {
    auto [ec, n] = tls_ ? co_await asio::async_write(*tls_, asio::buffer(bytes), await)
                        : co_await asio::async_write(ecr_, asio::buffer(bytes), await);
    (void)n;
    co_return ec;
}

void RelayLink::attachTerminal(tcp::socket socket) {
    terminal_.emplace(std::move(socket));
    terminalOut_.emplace(*terminal_);
    asio::co_spawn(terminalIo_, readTerminal(), asio::detached);
}

asio::awaitable<void> RelayLink::readEcr(std::string early) {
    std::vector<char> chunk(65536);
    std::string stream, replies;
    // The first pass handles what came with the upgrade answer, before anything more is read.
    std::string_view bytes = early;
    for (;;) {
        if (!bytes.empty()) {
            // Taken before decoding, so that the client's own work is not counted in the latency.
            auto at = Clock::now();
            if (wire_ == EcrWire::tcp) {
                deliver(Direction::toEcr, bytes, at);
            } else {
                stream.clear();
                replies.clear();
                bool open = decoder_.feed(bytes, stream, replies);
                if (!replies.empty()) {
                    // Replies share the outbox with the run's messages, since two writes at once
                    // on one stream could mix their bytes.
                    ecrOut_.post(replies);
                }
                deliver(Direction::toEcr, stream, at);
                if (!open) {
                    co_return;
                }
            }
        }
        auto [ec, n] = co_await readSomeEcr(asio::buffer(chunk));
        if (ec) {
            co_return;
        }
        bytes = std::string_view(chunk.data(), n);
    }
}

asio::awaitable<void> RelayLink::readTerminal() {
    std::vector<char> chunk(65536);
    for (;;) {
        auto [ec, n] = co_await terminal_->async_read_some(asio::buffer(chunk), await);
        if (ec) {
            co_return;
        }
        deliver(Direction::toTerminal, std::string_view(chunk.data(), n), Clock::now());
    }
}

// Cuts the stream at each NUL and keeps an unfinished tail for the next call. If "ab\0cd" comes
// first and "e\0" next, the first call records "ab" and stores "cd", and the second records "cde".
// Messages completed by one read share its arrival time.
void RelayLink::deliver(Direction direction, std::string_view bytes, Clock::time_point at) {
    auto& t = tally(direction);
    auto& rest = partial(direction);
    std::size_t from = 0;
    for (auto end = bytes.find('\0'); end != std::string_view::npos; end = bytes.find('\0', from)) {
        std::string_view piece = bytes.substr(from, end - from);
        if (!t.active()) {
            ++stray_;
        } else if (rest.empty()) {
            t.arrived(piece, at);
        } else {
            rest.append(piece);
            t.arrived(rest, at);
        }
        rest.clear();
        from = end + 1;
    }
    rest.append(bytes.substr(from));
    auto needed = wake(direction).load();
    if (needed != 0 && t.received() >= needed) {
        // Posted, because the sender waits for the signal on its own thread and this runs on the
        // receiver's.
        asio::post(sender(direction), [&signal = arrivals(direction)] { signal.notify(); });
    }
}

std::string RelayLink::encode(Direction direction, std::uint32_t seq) const {
    if (direction == Direction::toEcr) {
        return terminalAnswer(seq);
    }
    switch (wire_) {
        case EcrWire::tcp:
            return terminalFrame(seq);
        case EcrWire::websocketBinary:
            return clientFrame(opcode::binary, terminalFrame(seq));
        case EcrWire::websocketText:
            break;
    }
    return clientFrame(opcode::text, purchaseRequest(seq));
}

// Sends the numbered messages in batches and returns true if the run stalled, either by a failed
// write or by no arrival within the idle limit.
asio::awaitable<bool> RelayLink::send(RunSpec spec) {
    auto& t = tally(spec.direction);
    auto& out = spec.direction == Direction::toTerminal ? ecrOut_ : *terminalOut_;
    auto& needed = wake(spec.direction);
    auto& got = arrivals(spec.direction);
    // Sets what the receiver wakes us for before looking, so that no arrival goes unnoticed.
    auto waitFor = [&](std::size_t received) -> asio::awaitable<bool> {
        needed = received;
        while (t.received() < received) {
            if (Clock::now() - t.lastArrival() > spec.idleLimit) {
                co_return false;
            }
            co_await got.wait(spec.idleLimit);
        }
        co_return true;
    };
    bool stalled = false;
    for (std::size_t i = 0; i < spec.count && !stalled;) {
        // batch and window must be at least 1, since n = 0 would never advance i.
        const std::size_t n = std::min({spec.batch, spec.window, spec.count - i});
        // Waits until the next batch fits. With a window of 4, a batch of 2 and i = 4, it needs 2
        // arrivals, so at most 4 messages are under way after the write.
        if (i + n > spec.window && !co_await waitFor(i + n - spec.window)) {
            stalled = true;
            break;
        }
        auto bytes = encode(spec.direction, static_cast<std::uint32_t>(i));
        const auto at = Clock::now();
        // Recorded before the write, since an answer could arrive on the other thread before the
        // write returns here.
        t.sent(i, at);
        for (std::size_t k = 1; k < n; ++k) {
            bytes += encode(spec.direction, static_cast<std::uint32_t>(i + k));
            t.sent(i + k, at);
        }
        i += n;
        if (co_await out.send(std::move(bytes))) {
            stalled = true;
        }
    }
    if (!stalled) {
        // Glued or cut messages count as fewer: wait for the whole ones, up to the idle limit.
        needed = spec.count;
        while (t.whole() < spec.count) {
            if (Clock::now() - t.lastArrival() > spec.idleLimit) {
                stalled = true;
                break;
            }
            co_await got.wait(spec.idleLimit);
        }
    }
    // Tells deliver that nobody waits, so later arrivals post no signal.
    needed = 0;
    co_return stalled;
}

std::future<bool> RelayLink::startRun(const RunSpec& spec) {
    auto& t = tally(spec.direction);
    // The receiving thread leaves the tally alone until start() has made it active.
    t.onWhole = spec.onWhole;
    t.start(spec.direction, spec.count);
    auto done = std::make_shared<std::promise<bool>>();
    auto stalled = done->get_future();
    asio::co_spawn(sender(spec.direction), send(spec), [done](std::exception_ptr e, bool s) {
        if (e) {
            done->set_exception(e);
        } else {
            done->set_value(s);
        }
    });
    return stalled;
}

// Call this after the future of startRun is ready; it stops the tally, and what arrives later
// counts as stray.
RunResult RelayLink::finishRun(Direction direction, bool stalled) {
    // On the receiving thread, so that no arrival is being recorded while the result is read.
    auto result = callOn(receiver(direction), [&] {
        auto& t = tally(direction);
        t.stop();
        t.onWhole = nullptr;
        return t.result();
    });
    result.stalled = stalled;
    return result;
}

// Blocks the caller, so it must not be called on either end's thread, which the run needs to make
// progress.
RunResult RelayLink::run(const RunSpec& spec) {
    return finishRun(spec.direction, startRun(spec).get());
}

void RelayLink::close() {
    // Each socket is closed on the thread that uses it, as a socket is not made for use from two
    // threads at once.
    callOn(ecrIo_, [this] {
        boost::system::error_code ignored;
        ecr_.close(ignored);
    });
    callOn(terminalIo_, [this] {
        boost::system::error_code ignored;
        if (terminal_) {
            terminal_->close(ignored);
        }
    });
    // The readers end with the sockets; let them finish before this object goes.
    callOn(ecrIo_, [] {});
    callOn(terminalIo_, [] {});
}

}  // namespace relaybench
