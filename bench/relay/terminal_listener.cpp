/*
 * Listens on a free loopback port and sorts connections by their order of arrival: the first ones
 * get a scripted handshake answer, the next is kept for the traffic, and later ones are counted
 * and drained. One accept loop does the sorting and wakes dataConnection() through connected_. It
 * ends when an accept fails, as it does once close() has closed the acceptor.
 */
#include "bench/relay/terminal_listener.hpp"

#include "tests/e2e/eth/fake_terminal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>

namespace relaybench {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Errors come back as values, so the end of a connection is an ordinary branch and not an
// exception.
constexpr auto await = asio::as_tuple(asio::use_awaitable);

// False while the frame is still incomplete, which keeps answerHandshake() reading.
bool startsWith(const std::string& bytes, const std::string& frame) {
    return bytes.size() >= frame.size() && bytes.compare(0, frame.size(), frame) == 0;
}

// Reads to the end; what a connection we do not use sends is of no interest.
asio::awaitable<void> drain(tcp::socket socket) {
    char chunk[4096];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), await);
        if (ec) {
            co_return;
        }
    }
}

// Gathers bytes until a known frame is complete, answers once, then holds the connection open
// until the peer ends it.
asio::awaitable<void> answerHandshake(tcp::socket socket) {
    std::string received;
    char chunk[1024];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), await);
        if (ec) {
            co_return;
        }
        received.append(chunk, n);
        std::string answer;
        if (startsWith(received, ethe2e::probeFrame)) {
            answer = ethe2e::acceptedProbeAnswer;
        } else if (startsWith(received, ethe2e::identifyFrame)) {
            answer = ethe2e::identifyAnswer("ABC", "X1");
        } else {
            continue;
        }
        co_await asio::async_write(socket, asio::buffer(answer), await);
        break;
    }
    co_await drain(std::move(socket));
}

}  // namespace

TerminalListener::TerminalListener(asio::io_context& io, std::size_t handshakes)
    : acceptor_(io), handshakes_(handshakes), connected_(io.get_executor()) {
    acceptor_.open(tcp::v4());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the system choose, so the real number is read back after the bind.
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io, acceptLoop(), asio::detached);
}

asio::awaitable<void> TerminalListener::acceptLoop() {
    for (;;) {
        auto [ec, socket] = co_await acceptor_.async_accept(await);
        if (ec) {
            co_return;
        }
        auto index = accepted_++;
        // With 2 handshakes, connections 0 and 1 are answered, 2 carries the traffic and 3 onwards
        // are extra.
        if (index < handshakes_) {
            asio::co_spawn(acceptor_.get_executor(), answerHandshake(std::move(socket)),
                           asio::detached);
        } else if (index == handshakes_) {
            // Without this, small frames could be held back for an acknowledgement and distort the
            // latencies.
            socket.set_option(tcp::no_delay(true));
            data_.emplace(std::move(socket));
            connected_.notify();
        } else {
            ++extra_;
            asio::co_spawn(acceptor_.get_executor(), drain(std::move(socket)), asio::detached);
        }
    }
}

asio::awaitable<std::optional<tcp::socket>> TerminalListener::dataConnection(
    std::chrono::steady_clock::duration timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!data_ && std::chrono::steady_clock::now() < deadline) {
        co_await connected_.wait(deadline - std::chrono::steady_clock::now());
    }
    // Moving out of data_ leaves the optional engaged, so handedOver_ is what stops a second
    // caller from getting an empty socket.
    if (!data_ || handedOver_) {
        co_return std::nullopt;
    }
    handedOver_ = true;
    co_return std::move(data_);
}

void TerminalListener::close() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

}  // namespace relaybench
