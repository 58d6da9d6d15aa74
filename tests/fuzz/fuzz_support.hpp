#pragma once
// What the fuzz targets share: reporting a broken property, and a UTF-8 decoder written apart
// from the one in bridge/records, so that a fault there is not mirrored in the check.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// The process log goes to standard error through the stdio stream; it is sent to /dev/null
// while an input runs, so a long session is not drowned in it. Sanitizer reports and broken
// properties are written to descriptor 2 directly and still show.
class QuietLog {
  public:
    QuietLog() : saved_(stderr) {
        static std::FILE* devNull = std::fopen("/dev/null", "w");
        if (devNull != nullptr) {
            stderr = devNull;
        }
    }
    ~QuietLog() { stderr = saved_; }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

  private:
    std::FILE* saved_;
};

// Bytes as a C string literal, shortened, for a failure message.
inline std::string printable(std::string_view bytes, std::size_t limit = 400) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '"' || b == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(b));
        } else if (b >= 0x20 && b < 0x7f) {
            out.push_back(static_cast<char>(b));
        } else {
            out.append("\\x");
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0x0f]);
        }
    }
    out.push_back('"');
    if (bytes.size() > limit) {
        out.append("...");
    }
    return out;
}

// Writes straight to file descriptor 2 (the code under test may have its log silenced) and
// aborts, which both the driver and libFuzzer treat as a crash and keep the input.
[[noreturn]] inline void fail(std::string_view property, std::string_view detail = {}) {
    std::string text = "fuzz property broken: ";
    text.append(property);
    if (!detail.empty()) {
        text.append("\n  ");
        text.append(detail);
    }
    text.push_back('\n');
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    std::abort();
}

// The detail is a text or, where it costs something to build, a function that builds it only
// when the property is broken.
template <class Detail = std::string_view>
void require(bool holds, std::string_view property, const Detail& detail = {}) {
    if (holds) {
        return;
    }
    if constexpr (std::is_invocable_v<const Detail&>) {
        fail(property, detail());
    } else {
        fail(property, detail);
    }
}

// Length of the well-formed UTF-8 sequence at text[i], or 0: decodes the code point and
// rejects overlong forms, surrogates and values past U+10FFFF.
inline std::size_t sequenceAt(std::string_view text, std::size_t i) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t value;
    if ((b & 0x80) == 0) {
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2;
        value = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        value = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        value = b & 0x07;
    } else {
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (c & 0x3F);
    }
    static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

inline bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequenceAt(text, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

// The text with each byte that belongs to no well-formed sequence replaced by U+FFFD.
inline std::string withReplacements(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequenceAt(text, i);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Whether text holds a byte below 0x20.
inline bool hasControlByte(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return true;
        }
    }
    return false;
}

// Whether text holds U+2028 or U+2029 unescaped (they end a line in JavaScript).
inline bool hasLineSeparator(std::string_view text) {
    return text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// A small deterministic generator for choices a target derives from its input.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, bound); bound must not be 0.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

  private:
    std::uint64_t state_;
};

}  // namespace fuzz
