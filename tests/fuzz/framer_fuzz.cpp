// The framer cuts every byte the terminal sends. The first input byte seeds how the rest, the
// stream, is cut into reads; for any stream and any cutting:
// - the messages are those of the stream fed whole, and those a plain split at 0x00 gives;
// - after every read, the bytes pending are those after the last 0x00 seen;
// - messages with their 0x00 separators, followed by the pending bytes, are the stream.

#include "bridge/records/framer.hpp"
#include "fuzz_support.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Messages = std::vector<std::string>;

// The stream's messages and its tail after the last 0x00, by the plainest means.
struct Split {
    Messages messages;
    std::string tail;
};

Split splitAtZero(std::string_view stream) {
    Split split;
    std::size_t start = 0;
    for (std::size_t end; (end = stream.find('\0', start)) != std::string_view::npos;
         start = end + 1) {
        split.messages.emplace_back(stream.substr(start, end - start));
    }
    split.tail = stream.substr(start);
    return split;
}

// Takes every complete message, by next() or, when the generator says so, by nextFrame().
void drain(morva::records::Framer& framer, Messages& into, fuzz::Random* choice) {
    for (;;) {
        std::optional<std::string> message;
        if (choice != nullptr && choice->below(2) == 0) {
            message = framer.nextFrame();
            if (message) {
                fuzz::require(!message->empty() && message->back() == '\0',
                              "nextFrame ends with its 0x00",
                              [&] { return fuzz::printable(*message); });
                message->pop_back();
            }
        } else {
            message = framer.next();
        }
        if (!message) {
            return;
        }
        into.push_back(std::move(*message));
    }
}

std::string joined(const Messages& messages) {
    std::string out;
    for (const std::string& m : messages) {
        out.append(m);
        out.push_back('\0');
    }
    return out;
}

// The size of the next read: mostly small, sometimes none, sometimes large.
std::size_t readSize(fuzz::Random& random) {
    switch (random.below(8)) {
        case 0:
            return 0;
        case 1:
            return 1 + random.below(1024);
        default:
            return 1 + random.below(16);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto context = [&] { return "stream " + fuzz::printable(stream); };
    Split expected = splitAtZero(stream);

    morva::records::Framer whole;
    whole.append(stream);
    Messages wholeMessages;
    drain(whole, wholeMessages, nullptr);
    fuzz::require(wholeMessages == expected.messages,
                  "the stream fed whole gives the messages between its 0x00 bytes", context);
    fuzz::require(whole.pendingSize() == expected.tail.size(),
                  "the bytes after the last 0x00 stay pending", context);

    fuzz::Random random(data[0]);
    morva::records::Framer pieces;
    Messages pieceMessages;
    std::string delivered;  // the messages so far, each with its 0x00
    std::size_t fed = 0;
    std::size_t lastEnd = 0;  // just past the last 0x00 fed
    while (fed < stream.size()) {
        std::size_t n = std::min(readSize(random), stream.size() - fed);
        pieces.append(stream.substr(fed, n));
        if (std::size_t zero = stream.substr(fed, n).rfind('\0'); zero != std::string_view::npos) {
            lastEnd = fed + zero + 1;
        }
        fed += n;
        // Sometimes a read is not followed by taking messages at once.
        if (random.below(4) != 0) {
            std::size_t before = pieceMessages.size();
            drain(pieces, pieceMessages, &random);
            std::size_t checked = delivered.size();
            for (std::size_t i = before; i < pieceMessages.size(); ++i) {
                delivered.append(pieceMessages[i]);
                delivered.push_back('\0');
            }
            std::size_t after = fed - lastEnd;
            auto where = [&] { return context() + "\n  fed " + std::to_string(fed); };
            fuzz::require(pieces.pendingSize() == after,
                          "after a read, the bytes after the last 0x00 are pending", where);
            fuzz::require(delivered.size() == fed - after &&
                              stream.compare(checked, delivered.size() - checked,
                                             std::string_view(delivered).substr(checked)) == 0,
                          "messages and separators are the stream up to its last 0x00", where);
        }
    }
    drain(pieces, pieceMessages, &random);
    fuzz::require(pieceMessages == expected.messages,
                  "the stream in pieces gives the messages it gives whole", context);

    // A final 0x00 delivers exactly the pending bytes.
    pieces.append(std::string_view("\0", 1));
    std::optional<std::string> tail = pieces.next();
    fuzz::require(tail.has_value() && *tail == expected.tail,
                  "the pending bytes are the stream's tail", context);
    fuzz::require(joined(pieceMessages) + expected.tail == stream,
                  "messages, separators and pending bytes make up the stream", context);
    fuzz::require(pieces.pendingSize() == 0 && !pieces.next(), "nothing is left after the tail",
                  context);

    // After clear() the framer starts afresh.
    pieces.append(stream.substr(0, stream.size() / 2));
    pieces.clear();
    fuzz::require(pieces.pendingSize() == 0 && !pieces.next(), "clear drops every byte", context);
    pieces.append(std::string_view("x\0", 2));
    std::optional<std::string> after = pieces.next();
    fuzz::require(after && *after == "x", "a cleared framer reads a new message", context);
    return 0;
}
