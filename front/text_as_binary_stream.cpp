#include "front/text_as_binary_stream.hpp"

#include "bridge/records/utf8.hpp"

#include <algorithm>

namespace morva::front {

void IncomingFrames::lengthKnown() {
    payloadAt_ = 0;
    closeReason_.clear();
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

void IncomingFrames::payloadByte(unsigned char b) {
    const auto plain = static_cast<unsigned>(b ^ (masked_ ? mask_[payloadAt_ % 4] : 0));
    closeCode_ = payloadAt_ == 0 ? plain << 8 : closeCode_ | plain;
    if (payloadAt_ == 1 && closeCode_ >= 5000) {
        refusedCloseCode_ = true;
    }
    if (payloadAt_ >= 2 && closeReason_.size() < 125) {
        closeReason_.push_back(static_cast<char>(plain));
    }
    ++payloadAt_;
}

void IncomingFrames::closeFrameEnded() {
    for (std::size_t i = 0; i < closeReason_.size();) {
        const std::size_t n = records::utf8SequenceLength(closeReason_, i);
        if (n == 0) {
            badCloseReason_ = true;
            return;
        }
        i += n;
    }
}

void IncomingFrames::scan(unsigned char* data, std::size_t size) {
    constexpr unsigned char textOpcode = 0x1;
    constexpr unsigned char binaryOpcode = 0x2;
    constexpr unsigned char closeOpcode = 0x8;
    std::size_t i = 0;
    while (i < size) {
        unsigned char& b = data[i];
        switch (state_) {
            case State::first:
                closeFrame_ = (b & 0x0f) == closeOpcode;
                if ((b & 0x0f) == textOpcode) {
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
                    remaining_ = len == 126 ? 2 : 8;
                    state_ = State::length;
                } else {
                    length_ = len;
                    lengthKnown();
                }
                break;
            }
            case State::length:
                length_ = (length_ << 8) | b;
                ++i;
                if (--remaining_ == 0) {
                    lengthKnown();
                }
                break;
            case State::mask:
                mask_[4 - remaining_] = b;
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
                if (closeFrame_) {
                    // A control frame: 125 bytes at most, each looked at.
                    payloadByte(data[i]);
                    ++i;
                    if (--remaining_ == 0) {
                        closeFrameEnded();
                        state_ = State::first;
                    }
                    break;
                }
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

}  // namespace morva::front
