/*
 * Offers blocking calls with timeouts on top of asynchronous socket operations. A call starts an
 * operation whose handler sets a flag, and runUntil drives the client's own io context until that
 * flag is set or the deadline passes. A read that times out stays pending and can complete during
 * a later call, even a write, whereas a timed-out connect or write closes the socket. Received
 * bytes are appended to in_, and a read error is kept and stops further reading.
 */
#include "tests/support/tcp_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

namespace testsupport {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

TcpClient::TcpClient() : socket_(io_) {}

TcpClient::~TcpClient() {
    close();
    // Let cancelled handlers run before their buffers go away.
    io_.restart();
    io_.poll();
}

// `done` is a reference that handlers change while the loop runs. Handlers of other operations,
// such as a pending read, may run here as well.
bool TcpClient::runUntil(Clock::time_point deadline, const bool& done) {
    io_.restart();
    while (!done && Clock::now() < deadline) {
        io_.run_one_until(deadline);
        // A context that runs out of work stops, and would run nothing more until restarted.
        if (io_.stopped() && !done) {
            io_.restart();
        }
    }
    return done;
}

error_code TcpClient::connect(std::uint16_t port, std::string_view host, milliseconds timeout) {
    error_code ec;
    // Takes a numeric address only; a host name is not looked up and gives an error.
    auto address = asio::ip::make_address(std::string(host), ec);
    if (ec) {
        return ec;
    }
    if (receiveBuffer_) {
        // Set before connecting, so that the window offered is small from the first segment.
        socket_.open(address.is_v4() ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), ec);
        if (!ec) {
            socket_.set_option(asio::socket_base::receive_buffer_size(*receiveBuffer_), ec);
        }
        if (ec) {
            return ec;
        }
    }
    bool done = false;
    socket_.async_connect({address, port}, [&](error_code e) {
        ec = e;
        done = true;
    });
    if (!runUntil(Clock::now() + timeout, done)) {
        // Closing cancels the connect, but its handler still refers to ec and done in this frame,
        // so it has to run before the return.
        close();
        runUntil(Clock::now() + milliseconds(1000), done);
        return asio::error::timed_out;
    }
    if (!ec) {
        socket_.set_option(asio::ip::tcp::no_delay(true), ec);
    }
    return ec;
}

error_code TcpClient::write(std::string_view bytes, milliseconds timeout) {
    error_code ec;
    bool done = false;
    asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                      [&](error_code e, std::size_t) {
                          ec = e;
                          done = true;
                      });
    if (!runUntil(Clock::now() + timeout, done)) {
        // A half-written message cannot be finished later: give the connection up.
        close();
        // The cancelled handler uses this frame's variables, so it is given time to run first.
        runUntil(Clock::now() + milliseconds(1000), done);
        return asio::error::timed_out;
    }
    return ec;
}

void TcpClient::startRead() {
    // One read at a time, since chunk_ is its only buffer. A read left over from an earlier
    // timeout is simply waited for again.
    if (reading_ || readError_) {
        return;
    }
    reading_ = true;
    readDone_ = false;
    socket_.async_read_some(asio::buffer(chunk_), [this](error_code e, std::size_t n) {
        in_.append(chunk_, n);
        if (e) {
            readError_ = e;
        }
        reading_ = false;
        readDone_ = true;
    });
}

// Success means that one more piece came in, of whatever size; the bytes are in in_.
error_code TcpClient::readMore(milliseconds timeout) {
    if (readError_) {
        return readError_;
    }
    startRead();
    if (!runUntil(Clock::now() + timeout, readDone_)) {
        return asio::error::timed_out;
    }
    return readError_;
}

error_code TcpClient::readUntil(std::string_view needle, std::size_t& end, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // The search covers all buffered text, so a needle split over two reads is found, and one
        // that is already there needs no read.
        auto at = in_.find(needle);
        if (at != std::string::npos) {
            end = at + needle.size();
            return {};
        }
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return asio::error::timed_out;
        }
        if (auto ec = readMore(left)) {
            return ec;
        }
    }
}

error_code TcpClient::readAtLeast(std::size_t n, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Counts everything held in in_, not just new bytes: with 6 held and n at 10, 4 more are
    // enough.
    while (in_.size() < n) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return asio::error::timed_out;
        }
        if (auto ec = readMore(left)) {
            return ec;
        }
    }
    return {};
}

error_code TcpClient::readToEnd(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Any read error ends the loop, a reset as well as an orderly close, and both count as
    // success; only a timeout is passed on.
    while (!readError_) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return asio::error::timed_out;
        }
        auto ec = readMore(left);
        if (ec == asio::error::timed_out) {
            return ec;
        }
    }
    return {};
}

void TcpClient::close() {
    error_code ignored;
    // The error is dropped because close may be called again on a closed socket, as the destructor
    // does after a timed-out write.
    socket_.close(ignored);
}

}  // namespace testsupport
