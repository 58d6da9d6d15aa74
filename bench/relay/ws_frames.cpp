/*
 * Builds the client's upgrade request and masked frames, and takes the server's frames apart
 * however the network has split them. feed() keeps an unfinished frame in pending_ and consumes
 * only complete ones. Data payloads are joined into one stream, while each ping becomes a finished
 * pong frame that the caller has to send.
 */
#include "bench/relay/ws_frames.hpp"

namespace relaybench {

namespace {

// Any key does; the server only has to find a valid one.
constexpr std::string_view key = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr unsigned char mask[4] = {0x6d, 0x6f, 0x72, 0x76};

}  // namespace

std::string upgradeRequest(std::string_view hostAndPort, std::string_view path) {
    std::string r = "GET ";
    r += path;
    r += " HTTP/1.1\r\nHost: ";
    r += hostAndPort;
    r += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    r += key;
    r += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return r;
}

// The 4 takes in the empty line itself, so whatever follows the returned length already belongs to
// the frames.
std::size_t responseHeadLength(std::string_view bytes) {
    auto end = bytes.find("\r\n\r\n");
    return end == std::string_view::npos ? 0 : end + 4;
}

std::string clientFrame(std::uint8_t op, std::string_view payload) {
    std::string f;
    // 14 is the longest head: 2 fixed bytes, 8 of length and 4 of mask.
    f.reserve(payload.size() + 14);
    f += static_cast<char>(0x80 | op);
    auto n = payload.size();
    // The length takes the shortest form that fits, high byte first: 300 becomes the marker 126,
    // then 0x01 0x2c.
    if (n < 126) {
        f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xff);
    } else {
        f += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            f += static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xff);
        }
    }
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < n; ++i) {
        f += static_cast<char>(static_cast<unsigned char>(payload[i]) ^ mask[i % 4]);
    }
    return f;
}

bool FrameDecoder::feed(std::string_view bytes, std::string& stream, std::string& replies) {
    pending_.append(bytes);
    std::size_t at = 0;
    while (!closed_) {
        // This view points into pending_, so the buffer must stay unchanged until the loop is
        // done; used frames are erased together at the end.
        std::string_view rest(pending_.data() + at, pending_.size() - at);
        if (rest.size() < 2) {
            break;
        }
        auto b0 = static_cast<unsigned char>(rest[0]);
        auto b1 = static_cast<unsigned char>(rest[1]);
        bool fin = (b0 & 0x80) != 0;
        std::uint8_t op = b0 & 0x0f;
        bool masked = (b1 & 0x80) != 0;
        std::uint64_t length = b1 & 0x7f;
        std::size_t head = 2;
        if (length == 126 || length == 127) {
            std::size_t extra = length == 126 ? 2 : 8;
            if (rest.size() < head + extra) {
                break;
            }
            length = 0;
            for (std::size_t i = 0; i < extra; ++i) {
                length = (length << 8) | static_cast<unsigned char>(rest[head + i]);
            }
            head += extra;
        }
        std::size_t maskAt = head;
        if (masked) {
            head += 4;
        }
        // Nothing has been consumed yet, so the next call parses this frame again from its first
        // byte.
        if (rest.size() < head + length) {
            break;
        }
        std::string payload(rest.substr(head, length));
        if (masked) {
            for (std::size_t i = 0; i < payload.size(); ++i) {
                payload[i] = static_cast<char>(payload[i] ^ rest[maskAt + i % 4]);
            }
        }
        at += head + length;
        if (op == opcode::ping) {
            replies += clientFrame(opcode::pong, payload);
        } else if (op == opcode::close) {
            // Stays set: frames behind the close are not decoded, and later calls return false
            // too.
            closed_ = true;
        } else if (op == opcode::text || op == opcode::binary || op == opcode::continuation) {
            stream += payload;
            // Only the last fragment ends a message: "ab" without fin, then "cd" with it, gives
            // "abcd" and one 0x00.
            if (fin && markMessageEnds_) {
                stream += '\0';
            }
        }
    }
    pending_.erase(0, at);
    return !closed_;
}

}  // namespace relaybench
