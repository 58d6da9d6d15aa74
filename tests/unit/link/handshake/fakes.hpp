#pragma once
// Test doubles for the handshakes: a scripted in-memory stream, a port opener handing it out,
// a loopback TCP terminal, and running a handshake step with the terminal to the end.

#include "link/eth/link_handle.hpp"
#include "link/eth/tcp_connect.hpp"
#include "link/handshake/stream.hpp"
#include "tests/support/run_co.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace handshake_test {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// One step of what a scripted stream delivers to reads.
struct Step {
    enum class Kind { data, failure, silence, end };
    Kind kind;
    std::string bytes;                 // delivered (a failure may deliver bytes too)
    boost::system::error_code ec;      // for a failure
    std::chrono::milliseconds wait{};  // before the read completes

    static Step data(std::string b, std::chrono::milliseconds w = {}) {
        return {Kind::data, std::move(b), {}, w};
    }
    static Step failure(boost::system::error_code e, std::string b = {}) {
        return {Kind::failure, std::move(b), e, {}};
    }
    static Step silence(std::chrono::milliseconds w) { return {Kind::silence, {}, {}, w}; }
    static Step end() { return {Kind::end, {}, {}, {}}; }
};

// What a scripted stream saw; shared so that a test can look after the stream is gone.
struct StreamRecord {
    std::deque<Step> script;
    std::string written;
    int writes = 0;
    int reads = 0;
    int closes = 0;
    boost::system::error_code writeError;
    boost::system::error_code closeError;
};

// Reads follow the script; once it is used up, every read is a short silence (no bytes, no
// error), as a quiet serial line gives.
class ScriptedStream final : public morva::link::handshake::Stream {
  public:
    explicit ScriptedStream(std::shared_ptr<StreamRecord> record) : record_(std::move(record)) {}

    asio::awaitable<boost::system::error_code> write(asio::const_buffer buffer) override;
    asio::awaitable<morva::link::handshake::ReadResult> read(asio::mutable_buffer buffer) override;
    using Stream::close;
    boost::system::error_code close() override;

  private:
    std::shared_ptr<StreamRecord> record_;
};

class FakeOpener final : public morva::link::handshake::PortOpener {
  public:
    std::shared_ptr<StreamRecord> record = std::make_shared<StreamRecord>();
    boost::system::error_code openError;
    std::vector<std::string> opened;  // the names asked for

    std::unique_ptr<morva::link::handshake::Stream> open(const std::string& portName,
                                                         boost::system::error_code& ec) override;
};

// A terminal on 127.0.0.1 that takes one connection: it reads until it has `expect` bytes,
// writes each reply after its pause, then reads on until the bridge closes.
class FakeTerminal {
  public:
    struct Reply {
        Reply(std::string b, std::chrono::milliseconds w = {}) : bytes(std::move(b)), wait(w) {}
        std::string bytes;
        std::chrono::milliseconds wait;
    };
    struct Session {
        explicit Session(std::size_t e, std::vector<Reply> r = {})
            : expect(e), replies(std::move(r)) {}
        std::size_t expect;
        std::vector<Reply> replies;
        // Filled in as it runs.
        std::string received;
        std::string peer;  // the bridge's address as "IP:port"
        bool closedByPeer = false;
    };

    explicit FakeTerminal(asio::io_context& ioc);
    std::string address() const;  // "127.0.0.1:port"

    // Serves one connection; start it with co_spawn before the handshake runs.
    asio::awaitable<void> serve(Session& session);

  private:
    asio::ip::tcp::acceptor acceptor_;
};

// A port on 127.0.0.1 where nothing listens: connecting is refused.
std::string refusingAddress();

// Fails attempts with a time-out after a short wait, as a host that never answers; from
// attempt connectAtAttempt (counted from 0) on, it really connects.
class SilentHostConnector final : public morva::link::eth::TcpConnector {
  public:
    int connectAtAttempt = -1;  // never
    // When set, each attempt notes whether the handle already holds its socket.
    const morva::link::eth::TcpLinkHandle* link = nullptr;
    std::vector<bool> inLink;
    std::vector<std::string> addresses;
    std::vector<std::chrono::steady_clock::duration> timeouts;
    std::vector<asio::ip::tcp::socket*> sockets;

    asio::awaitable<boost::system::error_code> connect(
        asio::ip::tcp::socket& socket, const std::string& address,
        std::chrono::steady_clock::duration timeout) override;
};

// Runs a handshake step and the fake terminal's session until the context has nothing left
// to do, so the terminal has seen the step's connection closed.
template <class T>
T run(asio::io_context& ioc, asio::awaitable<T> task) {
    return testsupport::runCo(ioc, std::move(task), testsupport::runCoLimit,
                              testsupport::RunUntil::noWorkLeft);
}

// Starts the terminal's session on the io_context.
void start(asio::io_context& ioc, FakeTerminal& terminal, FakeTerminal::Session& session);

}  // namespace handshake_test
