#pragma once
// The client's half of WebSocket framing, kept to what the benchmark needs and cheap enough
// not to be what is measured: the upgrade request, masked frames out, and a decoder that turns
// the server's frames back into one byte stream.

#include <cstdint>
#include <string>
#include <string_view>

namespace relaybench {

std::string upgradeRequest(std::string_view hostAndPort, std::string_view path);
// The length of a complete response head (through its empty line) at the start of bytes, or 0.
std::size_t responseHeadLength(std::string_view bytes);

namespace opcode {
inline constexpr std::uint8_t continuation = 0, text = 1, binary = 2, close = 8, ping = 9,
                              pong = 10;
}

// One final, masked client frame.
std::string clientFrame(std::uint8_t op, std::string_view payload);

class FrameDecoder {
  public:
    // markMessageEnds: a 0x00 is appended after each whole data message, for a server that
    // takes the terminal's 0x00 off (the bridge); a relay passes the 0x00 through itself.
    explicit FrameDecoder(bool markMessageEnds) : markMessageEnds_(markMessageEnds) {}

    // Takes the next bytes from the server; appends data payloads to `stream`, and the pongs
    // owed for pings to `replies`. False once a close frame has come.
    bool feed(std::string_view bytes, std::string& stream, std::string& replies);

  private:
    bool markMessageEnds_;
    std::string pending_;
    bool closed_ = false;
};

}  // namespace relaybench
