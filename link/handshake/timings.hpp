#pragma once
// The serial handshakes' time constants. Production uses the defaults; tests shrink them where they
// check logic rather than time.

#include <chrono>

namespace morva::link::handshake {

// comPortProbe and ModelCheck over a serial port.
struct SerialTimings {
    // Identification only: before it opens the port.
    std::chrono::milliseconds pauseBeforeOpen{std::chrono::seconds(1)};
    std::chrono::milliseconds pauseBeforeRead{500};
    std::chrono::milliseconds answerLimit{std::chrono::seconds(3)};
    // A port that fails at once (pulled while being probed) would otherwise be read, and a
    // "port.Read:" line logged, thousands of times a second until the limit.
    std::chrono::milliseconds pauseAfterFailedRead{10};
};

}  // namespace morva::link::handshake
