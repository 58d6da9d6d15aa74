#pragma once
// The time constants of the TCP probe and identification. Production uses the defaults;
// tests shrink them where they check logic rather than time.

#include <chrono>

namespace eth {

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

}  // namespace eth
