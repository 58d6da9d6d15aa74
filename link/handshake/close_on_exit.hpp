#pragma once
// Small pieces the probe and the identification share.

#include "bridge/diag/check_close.hpp"
#include "link/handshake/stream.hpp"

#include <chrono>
#include <cstdint>

namespace morva::link::handshake {

// Closes the stream through checkClose on every way out of the scope.
struct CloseOnExit {
    Stream& stream;
    ~CloseOnExit() { diag::checkClose(stream); }
};

// A pause as the count sleepWithParams takes with a millisecond unit.
inline std::int32_t pauseMillis(std::chrono::milliseconds d) {
    return static_cast<std::int32_t>(d.count());
}

}  // namespace morva::link::handshake
