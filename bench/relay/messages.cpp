/*
 * Builds numbered messages from fixed JSON text around a nine-digit field, and reads the number
 * back. In both directions the number comes straight after the prefix, so sequenceOf finds it by
 * position without parsing JSON. terminalFrame and terminalAnswer add the closing 0x00;
 * expectedMessage and sequenceOf deal in text without it.
 */
#include "bench/relay/messages.hpp"

#include <cstdio>

namespace relaybench {

namespace {

constexpr std::string_view framePrefix = R"({"method":"Purchase","step":0,"params":{"amount":")";
constexpr std::string_view frameSuffix = R"(","discount":"","facepay":"","merchantId":""}})";
constexpr std::string_view requestSuffix = R"("}})";
constexpr std::string_view answerPrefix =
    R"({"method":"Purchase","step":0,"params":{"rc":"00","rrn":")";
constexpr std::string_view answerSuffix = R"("},"error":false,"errorDescription":""})";
constexpr std::size_t digits = 9;

// 50 + 9 + 46 + 1 = 106 for the frame and 57 + 9 + 39 + 1 = 106 for the answer, so a change to
// either text must keep its length.
static_assert(framePrefix.size() + digits + frameSuffix.size() + 1 == messageSize);
static_assert(answerPrefix.size() + digits + answerSuffix.size() + 1 == messageSize);

std::string number(std::uint32_t seq) {
    char text[digits + 1];
    // Pads 42 to 000000042. The remainder keeps the text at nine digits: 1,000,000,000 starts
    // again at 000000000.
    std::snprintf(text, sizeof text, "%09u", static_cast<unsigned>(seq % (maxSequence + 1)));
    return std::string(text, digits);
}

std::string_view prefixOf(Direction direction) {
    return direction == Direction::toTerminal ? framePrefix : answerPrefix;
}

}  // namespace

std::string purchaseRequest(std::uint32_t seq) {
    return std::string(framePrefix) + number(seq) + std::string(requestSuffix);
}

std::string terminalFrame(std::uint32_t seq) {
    return std::string(framePrefix) + number(seq) + std::string(frameSuffix) + '\0';
}

std::string terminalAnswer(std::uint32_t seq) {
    return std::string(answerPrefix) + number(seq) + std::string(answerSuffix) + '\0';
}

std::string expectedMessage(Direction direction, std::uint32_t seq) {
    auto whole = direction == Direction::toTerminal ? terminalFrame(seq) : terminalAnswer(seq);
    whole.pop_back();
    return whole;
}

// Looks no further than the digits; damage after them shows only in a comparison with
// expectedMessage.
std::optional<std::uint32_t> sequenceOf(Direction direction, std::string_view message) {
    auto prefix = prefixOf(direction);
    if (message.size() < prefix.size() + digits || message.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    std::uint32_t seq = 0;
    for (char c : message.substr(prefix.size(), digits)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        seq = seq * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return seq;
}

}  // namespace relaybench
