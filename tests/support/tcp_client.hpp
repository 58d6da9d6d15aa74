#pragma once
// A blocking TCP client for tests, on an io_context of its own. Every wait has a deadline;
// a read that times out stays pending and the next wait goes on with it, so a test can check
// that nothing arrives for a while and later that something does.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

using std::chrono::milliseconds;

class TcpClient {
  public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // SO_RCVBUF for the next connect: a small one makes a peer's large write stall early
    // while this client reads nothing.
    void receiveBuffer(int bytes) { receiveBuffer_ = bytes; }
    boost::system::error_code connect(std::uint16_t port, std::string_view host = "127.0.0.1",
                                      milliseconds timeout = milliseconds(5000));
    boost::system::error_code write(std::string_view bytes,
                                    milliseconds timeout = milliseconds(5000));
    // Waits until more bytes have arrived (appended to buffer()), the peer has closed
    // (eof and the like: closed() is then true) or the deadline has passed (timed_out).
    boost::system::error_code readMore(milliseconds timeout);
    // Waits until the buffer holds `needle`; returns the offset just past it.
    boost::system::error_code readUntil(std::string_view needle, std::size_t& end,
                                        milliseconds timeout);
    // Waits until the buffer holds at least n bytes.
    boost::system::error_code readAtLeast(std::size_t n, milliseconds timeout);
    // Reads until the peer closes the connection.
    boost::system::error_code readToEnd(milliseconds timeout);

    std::string& buffer() { return in_; }
    bool closed() const { return static_cast<bool>(readError_); }
    const boost::system::error_code& readError() const { return readError_; }
    // Closes the socket at once (no shutdown handshake).
    void close();

  private:
    bool runUntil(std::chrono::steady_clock::time_point deadline, const bool& done);
    void startRead();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string in_;
    char chunk_[16384];
    std::optional<int> receiveBuffer_;
    bool reading_ = false;
    bool readDone_ = false;
    boost::system::error_code readError_;
};

}  // namespace testsupport
