#pragma once
// The terminal frame of an admitted request: what the bridge writes for it, byte for byte.

#include "bridge/records/records.hpp"

#include <optional>
#include <string>

namespace morva::bridge {

// The frame (document and 0x00) for a request that the operation table admits; nothing for
// any other request.
std::optional<std::string> admittedFrame(const records::jsonEntity& request);

}  // namespace morva::bridge
