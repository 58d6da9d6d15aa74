#include "front/text_as_binary_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A masked client frame (mask key zero keeps the payload readable).
std::string frame(unsigned char first, const std::string& payload) {
    std::string f(1, static_cast<char>(first));
    std::size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xffff) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            f.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xff));
        }
    }
    f.append(4, '\0');
    return f + payload;
}

// The stream scanned in reads of `chunk` bytes; the bytes as the scan left them.
std::string scanInChunks(morva::front::IncomingFrames& frames, std::string bytes,
                         std::size_t chunk) {
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        frames.scan(reinterpret_cast<unsigned char*>(bytes.data()) + at,
                    std::min(chunk, bytes.size() - at));
    }
    return bytes;
}

// Payload bytes that look like a text opcode must stay as they are.
const std::string tricky(300, '\x81');

TEST(IncomingFrames, MarksTextFramesBinaryAndLeavesEverythingElse) {
    std::string stream = frame(0x81, "short text") + frame(0x01, tricky) +  // first fragment
                         frame(0x89, "ping") +                              // control between
                         frame(0x80, "last fragment") + frame(0x82, "binary") +
                         frame(0x81, std::string(70000, '\x01')) + frame(0x81, "") +
                         frame(0x88, std::string("\x03\xe8", 2));
    std::string expected = frame(0x82, "short text") + frame(0x02, tricky) + frame(0x89, "ping") +
                           frame(0x80, "last fragment") + frame(0x82, "binary") +
                           frame(0x82, std::string(70000, '\x01')) + frame(0x82, "") +
                           frame(0x88, std::string("\x03\xe8", 2));
    // However the reads cut the stream.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              std::size_t{4096}, stream.size()}) {
        morva::front::IncomingFrames frames;
        EXPECT_EQ(scanInChunks(frames, stream, chunk), expected) << "chunks of " << chunk;
    }
}

// A close code of 5000 or more is noticed however the reads cut the frame, with a real mask;
// the payload of other frames never counts as a close code.
TEST(IncomingFrames, NoticesACloseCodeTheStandardDoesNotAllow) {
    auto masked = [](std::uint16_t code) {
        const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
        std::string f = {'\x88', '\x82'};
        f.append(reinterpret_cast<const char*>(key), 4);
        f.push_back(static_cast<char>((code >> 8) ^ key[0]));
        f.push_back(static_cast<char>((code & 0xff) ^ key[1]));
        return f;
    };
    struct Case {
        std::string stream;
        bool refused;
    };
    const Case cases[] = {
        {masked(1000), false},
        {masked(4999), false},
        {masked(5000), true},
        {masked(65535), true},
        {frame(0x82, std::string("\xff\xff", 2)) + masked(1001), false},
        {frame(0x89, std::string("\x13\x88", 2)) + masked(3000), false},
        {frame(0x88, ""), false},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, c.stream.size()}) {
            morva::front::IncomingFrames frames;
            EXPECT_EQ(scanInChunks(frames, c.stream, chunk), c.stream)
                << "a close frame is left as it came";
            EXPECT_EQ(frames.refusedCloseCode(), c.refused) << "chunks of " << chunk;
        }
    }
}

// A close reason that is not valid UTF-8 is noticed however the reads cut the frame; a valid
// one, an empty one and the payload of other frames are not.
TEST(IncomingFrames, NoticesACloseReasonThatIsNotUtf8) {
    const std::string code("\x03\xe8", 2);
    struct Case {
        std::string stream;
        bool bad;
    };
    const Case cases[] = {
        {frame(0x88, code + "bye"), false},
        {frame(0x88, code + "\xd0\xbf\xd0\xbe\xd0\xba\xd0\xb0"), false},
        {frame(0x88, code), false},
        {frame(0x88, code + "\xff\xfe"), true},
        {frame(0x88, code + "ok\xc3"), true},        // cut short
        {frame(0x88, code + "\xed\xa0\x80"), true},  // a surrogate
        {frame(0x82, "\xff\xff\xff") + frame(0x88, code + "fine"), false},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, c.stream.size()}) {
            morva::front::IncomingFrames frames;
            (void)scanInChunks(frames, c.stream, chunk);
            EXPECT_EQ(frames.badCloseReason(), c.bad) << "chunks of " << chunk;
        }
    }
}

}  // namespace
