#pragma once
// A WebSocket client for tests, written over TcpClient so that it sees the server's bytes as
// they are: it does not check text messages for valid UTF-8, reassembles fragmented
// messages, and lets a test set or leave out the Origin and Host headers or send raw frames.
// A receive or handshake that times out stays pending; call it again to go on waiting.

#include "tests/support/tcp_client.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

struct WsOptions {
    std::string path = "/echo";
    std::optional<std::string> origin;  // no Origin header unless set
    std::optional<std::string> host;    // Host header; "127.0.0.1:<port>" unless set
    std::vector<std::pair<std::string, std::string>> extraHeaders;
};

struct WsMessage {
    // timed_out: no whole message yet (the read goes on); eof: the connection has ended
    // (closeCode tells whether by a close frame).
    boost::system::error_code ec;
    bool text = false;
    std::string data;
    std::optional<std::uint16_t> closeCode;
};

namespace wsOpcode {
inline constexpr std::uint8_t continuation = 0, text = 1, binary = 2, close = 8, ping = 9,
                              pong = 10;
}

class WsClient {
  public:
    // Connects to 127.0.0.1:port, sends the upgrade request and waits for its answer as
    // awaitHandshake does.
    boost::system::error_code connect(std::uint16_t port, const WsOptions& options = {},
                                      milliseconds timeout = milliseconds(5000));
    // timed_out: still no answer (call again). Any answer but 101 gives connection_refused;
    // status() and response() (head and body) tell what came.
    boost::system::error_code awaitHandshake(milliseconds timeout);
    int status() const { return status_; }
    const std::string& response() const { return response_; }

    boost::system::error_code sendText(std::string_view text,
                                       milliseconds timeout = milliseconds(5000));
    boost::system::error_code sendBinary(std::string_view bytes,
                                         milliseconds timeout = milliseconds(5000));
    // One masked frame as given, for fragmentation and control-frame cases.
    boost::system::error_code sendFrame(std::uint8_t opcode, std::string_view payload, bool fin,
                                        milliseconds timeout = milliseconds(5000));

    // The next data message; pings are answered on the way.
    WsMessage receive(milliseconds timeout = milliseconds(5000));
    // Sends a close frame and waits for the server's close frame or the end of the
    // connection; returns the code the server sent back, if any.
    std::optional<std::uint16_t> close(std::uint16_t code = 1000,
                                       milliseconds timeout = milliseconds(5000));
    // Ends the TCP connection without a close frame.
    void drop() { tcp_.close(); }

    TcpClient& tcp() { return tcp_; }

  private:
    TcpClient tcp_;
    int status_ = 0;
    std::string response_;
    bool upgraded_ = false;
    bool closeSent_ = false;
    std::optional<WsMessage> partial_;
};

// Connects as WsClient::connect does, again and again until `within` passes: a server that
// has just logged that it listens may still be binding. Gives the last attempt's error.
boost::system::error_code connectWithRetries(WsClient& ecr, std::uint16_t port,
                                             milliseconds within = milliseconds(10000),
                                             const WsOptions& options = {});

}  // namespace testsupport
