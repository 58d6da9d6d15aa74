#pragma once
// A scriptable payment terminal on 127.0.0.1 for the process-level tests of morva-json-eth.
// It runs on a thread of its own; every connection the bridge opens is kept in order (probe,
// identification, link reader, ...). It answers the probe and the identify request with the
// bytes it was given and records everything else it receives.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ethe2e {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The frames the bridge writes in its handshakes.
inline const std::string probeFrame = std::string("\0{\"method\":\"PingDevice\",\"step\":0}\0", 34);
inline const std::string identifyFrame = std::string(
    "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\"}}\0", 69);

// Answers as the terminal writes them, with their 0x00.
inline const std::string acceptedProbeAnswer =
    std::string(
        "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"00\","
        "\"responseCode\":\"0000\"},\"error\":false,\"errorDescription\":\"\"}") +
    '\0';
std::string identifyAnswer(const std::string& vendor, const std::string& model);

struct FakeTerminalOptions {
    // SO_RCVBUF of the accepted connections; small values make a terminal that stops
    // reading stall the bridge's writes soon.
    std::optional<int> receiveBuffer;
    int backlog = 16;
};

class FakeTerminal {
  public:
    explicit FakeTerminal(FakeTerminalOptions options = {});
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    std::uint16_t port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }

    // Nothing: the request is read and never answered.
    void setProbeAnswer(std::optional<std::string> bytes);
    void setIdentifyAnswer(std::optional<std::string> bytes);

    std::size_t connections() const;
    // Everything connection i has received so far.
    std::string received(std::size_t i) const;
    bool isOpen(std::size_t i) const;

    // Waits until the predicate holds (checked whenever something changes).
    bool waitUntil(const std::function<bool()>& condition, milliseconds timeout);
    bool waitConnections(std::size_t n, milliseconds timeout);
    // Waits until connection i has received at least n bytes.
    bool waitReceived(std::size_t i, std::size_t n, milliseconds timeout);
    bool waitClosed(std::size_t i, milliseconds timeout);

    void send(std::size_t i, std::string bytes);
    void close(std::size_t i);
    // The connection is left open but no longer read, so its buffers fill up.
    void stopReading(std::size_t i);
    // Reads it again, from what waits in its buffers on.
    void resumeReading(std::size_t i);
    // From now on every connection that is no handshake (it does not start with the probe or
    // the identify frame) is closed by the terminal once it has read `bytes` or more; 0: never.
    // Reads come in pieces of up to 64 KB, so the close falls inside a long frame.
    void closeLinksAfter(std::size_t bytes);
    // Accepting stops (new connections wait in the backlog, or get dropped when it is full)
    // and resumes.
    void pauseAccepting();
    void resumeAccepting();

  private:
    struct Connection;
    void startAccept();
    void startRead(const std::shared_ptr<Connection>& c);
    void answerHandshake(const std::shared_ptr<Connection>& c);
    bool cutsHere(const Connection& c);
    void runOnIo(std::function<void()> action);

    FakeTerminalOptions options_;
    boost::asio::io_context io_;
    // Keeps the thread running while nothing is pending (accepting paused, no connection).
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
        boost::asio::make_work_guard(io_);
    boost::asio::ip::tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    bool accepting_ = true;
    bool acceptPending_ = false;
    std::size_t closeLinksAfter_ = 0;  // on the terminal's thread

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::optional<std::string> probeAnswer_ = acceptedProbeAnswer;
    std::optional<std::string> identifyAnswer_;

    std::thread thread_;
};

}  // namespace ethe2e
