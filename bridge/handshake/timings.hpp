#pragma once
// The serial handshakes' time constants. Production uses the defaults; tests shrink them where they
// check logic rather than time.

#include <chrono>

namespace handshake {

using namespace std::chrono_literals;

// comPortProbe and ModelCheck over a serial port.
struct SerialTimings {
    // Identification only: before it opens the port.
    std::chrono::milliseconds pauseBeforeOpen = 1s;
    std::chrono::milliseconds pauseBeforeRead = 500ms;
    std::chrono::milliseconds answerLimit = 3s;
    // A port that fails at once (pulled while being probed) would otherwise be read, and a
    // "port.Read:" line logged, thousands of times a second until the limit.
    std::chrono::milliseconds pauseAfterFailedRead = 10ms;
};

}  // namespace handshake
