#pragma once
// A TCP port number as the options and addresses write it.

#include <cstdint>
#include <optional>
#include <string_view>

namespace morva::util {

// Decimal digits only (no sign, no blanks), 0 to 65535; nothing for any other text.
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace morva::util
