/*
 * Walks the raw bytes of incoming WebSocket frames and turns text frames into binary ones in
 * place. Chunks may be cut at any byte: the position within a frame is kept in the members between
 * calls, so chunks must arrive in stream order, each exactly once.
 */
#include "bridge/front/ecr_link.hpp"

#include <algorithm>

namespace front {

// Picks what follows a complete length: the mask key, the payload, or the next header when an
// unmasked frame is empty.
void IncomingFrames::lengthKnown() {
    if (masked_) {
        state_ = State::mask;
        remaining_ = 4;
    } else if (length_ > 0) {
        state_ = State::payload;
        remaining_ = length_;
    } else {
        state_ = State::first;
    }
}

void IncomingFrames::scan(unsigned char* data, std::size_t size) {
    constexpr unsigned char textOpcode = 0x1;
    constexpr unsigned char binaryOpcode = 0x2;
    std::size_t i = 0;
    while (i < size) {
        unsigned char& b = data[i];
        switch (state_) {
            case State::first:
                if ((b & 0x0f) == textOpcode) {
                    // The high four bits, FIN and the reserved ones, are kept: 0x81 becomes 0x82.
                    // Continuation frames carry opcode 0 and inherit the type of the first frame,
                    // so they stay as they are.
                    b = static_cast<unsigned char>((b & 0xf0) | binaryOpcode);
                }
                state_ = State::second;
                ++i;
                break;
            case State::second: {
                masked_ = (b & 0x80) != 0;
                unsigned len = b & 0x7f;
                ++i;
                if (len == 126 || len == 127) {
                    length_ = 0;
                    // 126 announces a 16-bit length and 127 a 64-bit one.
                    remaining_ = len == 126 ? 2 : 8;
                    state_ = State::length;
                } else {
                    length_ = len;
                    lengthKnown();
                }
                break;
            }
            case State::length:
                // Most significant byte first: 0x01 then 0x2c gives 1 * 256 + 44 = 300.
                length_ = (length_ << 8) | b;
                ++i;
                if (--remaining_ == 0) {
                    lengthKnown();
                }
                break;
            case State::mask:
                ++i;
                if (--remaining_ == 0) {
                    if (length_ > 0) {
                        state_ = State::payload;
                        remaining_ = length_;
                    } else {
                        state_ = State::first;
                    }
                }
                break;
            case State::payload: {
                // Compared in 64 bits because a payload can exceed this chunk by far; the result
                // is at most size - i, so the cast loses nothing.
                auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size - i));
                i += skip;
                remaining_ -= skip;
                if (remaining_ == 0) {
                    state_ = State::first;
                }
                break;
            }
        }
    }
}

}  // namespace front
