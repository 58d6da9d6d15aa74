#include "fakes.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <sstream>
#include <vector>

namespace handshake_test {

namespace {
asio::awaitable<void> pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) {
        co_return;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

std::string text(const asio::ip::tcp::endpoint& e) {
    return e.address().to_string() + ":" + std::to_string(e.port());
}
}  // namespace

asio::awaitable<boost::system::error_code> ScriptedStream::write(asio::const_buffer buffer) {
    ++record_->writes;
    if (record_->writeError) {
        co_return record_->writeError;
    }
    record_->written.append(static_cast<const char*>(buffer.data()), buffer.size());
    co_return boost::system::error_code{};
}

asio::awaitable<morva::link::handshake::ReadResult> ScriptedStream::read(
    asio::mutable_buffer buffer) {
    ++record_->reads;
    if (record_->script.empty()) {
        co_await pause(2ms);
        co_return morva::link::handshake::ReadResult{};
    }
    Step step = record_->script.front();
    if (step.kind != Step::Kind::end) {
        record_->script.pop_front();
    }
    co_await pause(step.wait);
    std::size_t n = std::min(buffer.size(), step.bytes.size());
    std::memcpy(buffer.data(), step.bytes.data(), n);
    if (n < step.bytes.size()) {
        // More than one read can take: the rest comes with the next read.
        record_->script.push_front(Step::data(step.bytes.substr(n)));
    }
    switch (step.kind) {
        case Step::Kind::failure:
            co_return morva::link::handshake::ReadResult{step.ec, n};
        case Step::Kind::end:
            co_return morva::link::handshake::ReadResult{asio::error::eof, 0};
        default:
            co_return morva::link::handshake::ReadResult{{}, n};
    }
}

boost::system::error_code ScriptedStream::close() {
    ++record_->closes;
    return record_->closeError;
}

std::unique_ptr<morva::link::handshake::Stream> FakeOpener::open(const std::string& portName,
                                                                 boost::system::error_code& ec) {
    opened.push_back(portName);
    ec = openError;
    if (ec) {
        return nullptr;
    }
    return std::make_unique<ScriptedStream>(record);
}

FakeTerminal::FakeTerminal(asio::io_context& ioc)
    : acceptor_(ioc, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

std::string FakeTerminal::address() const {
    return text(acceptor_.local_endpoint());
}

asio::awaitable<void> FakeTerminal::serve(Session& session) {
    asio::ip::tcp::socket socket(acceptor_.get_executor());
    auto [acceptError] =
        co_await acceptor_.async_accept(socket, asio::as_tuple(asio::use_awaitable));
    boost::system::error_code readError = acceptError;
    if (!readError) {
        session.peer = text(socket.remote_endpoint());
    }
    std::vector<char> buffer(1024);
    while (!readError && session.received.size() < session.expect) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer),
                                                       asio::as_tuple(asio::use_awaitable));
        session.received.append(buffer.data(), n);
        readError = ec;
    }
    for (std::size_t i = 0; !readError && i < session.replies.size(); ++i) {
        co_await pause(session.replies[i].wait);
        auto [ec, n] = co_await asio::async_write(socket, asio::buffer(session.replies[i].bytes),
                                                  asio::as_tuple(asio::use_awaitable));
        (void)n;
        readError = ec;
    }
    // Then wait for the bridge to close its side.
    while (!readError) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer),
                                                       asio::as_tuple(asio::use_awaitable));
        session.received.append(buffer.data(), n);
        readError = ec;
    }
    session.closedByPeer = readError == asio::error::eof;
}

std::string refusingAddress() {
    asio::io_context ioc;
    asio::ip::tcp::acceptor acceptor(
        ioc, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto address = text(acceptor.local_endpoint());
    acceptor.close();
    return address;
}

asio::awaitable<boost::system::error_code> SilentHostConnector::connect(
    asio::ip::tcp::socket& socket, const std::string& address,
    std::chrono::steady_clock::duration timeout) {
    addresses.push_back(address);
    timeouts.push_back(timeout);
    sockets.push_back(&socket);
    if (link != nullptr) {
        inLink.push_back(link->current().get() == &socket);
    }
    if (connectAtAttempt >= 0 && static_cast<int>(addresses.size()) > connectAtAttempt) {
        co_return co_await morva::link::eth::connectTcp(socket, address, timeout);
    }
    co_await pause(5ms);
    co_return asio::error::timed_out;
}

void start(asio::io_context& ioc, FakeTerminal& terminal, FakeTerminal::Session& session) {
    asio::co_spawn(ioc, terminal.serve(session), [](std::exception_ptr e) {
        if (e) {
            std::rethrow_exception(e);
        }
    });
}

}  // namespace handshake_test
