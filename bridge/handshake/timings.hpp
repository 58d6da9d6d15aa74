#pragma once
// The handshakes' time constants. Production uses the defaults; tests shrink them where they
// check logic rather than time.

#include <chrono>

namespace handshake {

using namespace std::chrono_literals;

// connectionProbe and ModelCheck over TCP.
struct TcpTimings {
    // Connect time limit when the caller gives none (the probe without argument, and always
    // for identification); reached when the elapsed time is at least the limit.
    std::chrono::milliseconds connectLimit = 15s;
    std::chrono::milliseconds connectAttempt = 3s;
    std::chrono::milliseconds pauseAfterFailedConnect = 1s;
    // Identification only: before its first connect attempt.
    std::chrono::milliseconds pauseBeforeConnect = 500ms;
    std::chrono::milliseconds pauseBeforeRead = 500ms;
    // Set once, counted from the start of the read phase.
    std::chrono::milliseconds readDeadline = 1s;
    // Exceeded when more than this has elapsed since the end of the pause before reading.
    std::chrono::milliseconds answerLimit = 15s;
    std::chrono::milliseconds pauseAfterFailedRead = 1s;
};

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
