#pragma once
// The messages the relay benchmark sends, numbered so that the receiver can tell loss,
// reordering and damage apart. Every message is 106 bytes on the terminal side, 0x00 included:
// the frame the bridge writes for an admitted Purchase, and a terminal answer of the same size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relaybench {

enum class Direction { toTerminal, toEcr };

inline constexpr std::size_t messageSize = 106;
inline constexpr std::uint32_t maxSequence = 999'999'999;

// The request the ECR sends to the bridge; the bridge writes it as terminalFrame(seq).
std::string purchaseRequest(std::uint32_t seq);
// What the terminal side receives (or, for a relay, what the ECR sends), 0x00 included.
std::string terminalFrame(std::uint32_t seq);
// What the terminal sends towards the ECR, 0x00 included.
std::string terminalAnswer(std::uint32_t seq);

// The message that direction carries, without its 0x00, as the receiver sees it.
std::string expectedMessage(Direction direction, std::uint32_t seq);
// The number a received message (without its 0x00) carries, if it has one where it belongs.
std::optional<std::uint32_t> sequenceOf(Direction direction, std::string_view message);

}  // namespace relaybench
