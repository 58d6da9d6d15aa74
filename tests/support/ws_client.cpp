#include "tests/support/ws_client.hpp"

#include <boost/asio/error.hpp>
#include <cctype>
#include <random>
#include <thread>

namespace testsupport {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// A pong or the close answer is written whole whatever is left of a receive's time: a write
// that runs out of time gives the connection up, and a ping that comes at the end of a short
// receive would otherwise end the session.
constexpr milliseconds controlAnswerTime{5000};

milliseconds left(Clock::time_point deadline) {
    auto d = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return d.count() > 0 ? d : milliseconds(0);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The value of a header in a response head, by name without regard to case.
std::optional<std::string> headerValue(std::string_view head, std::string_view name) {
    std::string lowered = lower(head);
    std::string key = "\r\n" + lower(name) + ":";
    auto at = lowered.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto start = at + key.size();
    auto end = head.find("\r\n", start);
    std::string value(head.substr(start, end - start));
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.erase(value.begin());
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.pop_back();
    }
    return value;
}

std::string maskedFrame(std::uint8_t opcode, std::string_view payload, bool fin) {
    static std::mt19937 random{std::random_device{}()};
    std::string frame;
    frame.push_back(static_cast<char>((fin ? 0x80 : 0) | (opcode & 0x0f)));
    std::uint64_t n = payload.size();
    if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xffff) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(n >> 8));
        frame.push_back(static_cast<char>(n & 0xff));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(static_cast<char>((n >> shift) & 0xff));
        }
    }
    char key[4];
    for (auto& k : key) {
        k = static_cast<char>(random() & 0xff);
    }
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
    }
    return frame;
}

struct Frame {
    bool fin;
    std::uint8_t opcode;
    std::string payload;
};

// Takes one whole frame off the front of `in`, if there is one.
std::optional<Frame> takeFrame(std::string& in) {
    if (in.size() < 2) {
        return std::nullopt;
    }
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
    Frame f{(byte(0) & 0x80) != 0, static_cast<std::uint8_t>(byte(0) & 0x0f), {}};
    bool masked = (byte(1) & 0x80) != 0;
    std::uint64_t n = byte(1) & 0x7f;
    std::size_t at = 2;
    if (n == 126) {
        if (in.size() < 4) {
            return std::nullopt;
        }
        n = (std::uint64_t{byte(2)} << 8) | byte(3);
        at = 4;
    } else if (n == 127) {
        if (in.size() < 10) {
            return std::nullopt;
        }
        n = 0;
        for (std::size_t i = 2; i < 10; ++i) {
            n = (n << 8) | byte(i);
        }
        at = 10;
    }
    std::size_t keyAt = at;
    if (masked) {
        at += 4;
    }
    if (in.size() < at + n) {
        return std::nullopt;
    }
    f.payload = in.substr(at, n);
    if (masked) {
        for (std::size_t i = 0; i < f.payload.size(); ++i) {
            f.payload[i] = static_cast<char>(f.payload[i] ^ in[keyAt + i % 4]);
        }
    }
    in.erase(0, at + n);
    return f;
}

}  // namespace

error_code WsClient::connect(std::uint16_t port, const WsOptions& options, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    if (auto ec = tcp_.connect(port, "127.0.0.1", timeout)) {
        return ec;
    }
    std::string request = "GET " + options.path + " HTTP/1.1\r\n";
    request += "Host: " + options.host.value_or("127.0.0.1:" + std::to_string(port)) + "\r\n";
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    request += "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (options.origin) {
        request += "Origin: " + *options.origin + "\r\n";
    }
    for (const auto& [name, value] : options.extraHeaders) {
        request += name + ": " + value + "\r\n";
    }
    request += "\r\n";
    if (auto ec = tcp_.write(request, timeout)) {
        return ec;
    }
    return awaitHandshake(left(deadline));
}

error_code WsClient::awaitHandshake(milliseconds timeout) {
    if (upgraded_) {
        return {};
    }
    auto deadline = Clock::now() + timeout;
    std::size_t headEnd = 0;
    if (auto ec = tcp_.readUntil("\r\n\r\n", headEnd, timeout)) {
        return ec;
    }
    std::string& in = tcp_.buffer();
    std::string head = in.substr(0, headEnd);
    status_ = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    if (status_ == 101) {
        response_ = head;
        in.erase(0, headEnd);
        upgraded_ = true;
        return {};
    }
    // The refusal's body, as far as it comes before the deadline.
    if (auto length = headerValue(head, "Content-Length")) {
        (void)tcp_.readAtLeast(headEnd + static_cast<std::size_t>(std::stoul(*length)),
                               left(deadline));
    } else {
        (void)tcp_.readToEnd(left(deadline));
    }
    response_ = in;
    in.clear();
    return asio::error::connection_refused;
}

error_code WsClient::sendFrame(std::uint8_t opcode, std::string_view payload, bool fin,
                               milliseconds timeout) {
    return tcp_.write(maskedFrame(opcode, payload, fin), timeout);
}

error_code WsClient::sendText(std::string_view text, milliseconds timeout) {
    return sendFrame(wsOpcode::text, text, true, timeout);
}

error_code WsClient::sendBinary(std::string_view bytes, milliseconds timeout) {
    return sendFrame(wsOpcode::binary, bytes, true, timeout);
}

WsMessage WsClient::receive(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        while (auto frame = takeFrame(tcp_.buffer())) {
            switch (frame->opcode) {
                case wsOpcode::ping:
                    (void)sendFrame(wsOpcode::pong, frame->payload, true, controlAnswerTime);
                    continue;
                case wsOpcode::pong:
                    continue;
                case wsOpcode::close: {
                    WsMessage m;
                    m.ec = asio::error::eof;
                    if (frame->payload.size() >= 2) {
                        m.closeCode = static_cast<std::uint16_t>(
                            (static_cast<std::uint8_t>(frame->payload[0]) << 8) |
                            static_cast<std::uint8_t>(frame->payload[1]));
                    } else {
                        m.closeCode = 1005;
                    }
                    if (!closeSent_) {
                        closeSent_ = true;
                        (void)sendFrame(wsOpcode::close, frame->payload.substr(0, 2), true,
                                        controlAnswerTime);
                    }
                    partial_.reset();
                    return m;
                }
                default:
                    break;
            }
            if (!partial_) {
                partial_ = WsMessage{};
                partial_->text = frame->opcode == wsOpcode::text;
            }
            partial_->data += frame->payload;
            if (frame->fin) {
                WsMessage m = std::move(*partial_);
                partial_.reset();
                return m;
            }
        }
        WsMessage m;
        if (tcp_.closed()) {
            m.ec = asio::error::eof;
            return m;
        }
        auto ec = tcp_.readMore(left(deadline));
        if (ec == asio::error::timed_out) {
            m.ec = ec;
            return m;
        }
    }
}

std::optional<std::uint16_t> WsClient::close(std::uint16_t code, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    if (!closeSent_) {
        closeSent_ = true;
        std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
        if (sendFrame(wsOpcode::close, payload, true, timeout)) {
            return std::nullopt;
        }
    }
    for (;;) {
        WsMessage m = receive(left(deadline));
        if (m.ec) {
            return m.closeCode;
        }
    }
}

boost::system::error_code connectWithRetries(WsClient& ecr, std::uint16_t port, milliseconds within,
                                             const WsOptions& options) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        auto ec = ecr.connect(port, options);
        if (!ec || std::chrono::steady_clock::now() >= deadline) {
            return ec;
        }
        std::this_thread::sleep_for(milliseconds(25));  // poll interval
    }
}

}  // namespace testsupport
