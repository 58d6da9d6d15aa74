#pragma once
// The time constants of the TCP probe and identification. Production uses the defaults;
// tests shrink them where they check logic rather than time.

#include <chrono>

namespace morva::link::eth {

// connectionProbe and ModelCheck over TCP.
struct TcpTimings {
    // Connect time limit when the caller gives none (the probe without argument, and always
    // for identification); reached when the elapsed time is at least the limit.
    std::chrono::milliseconds connectLimit{std::chrono::seconds(15)};
    std::chrono::milliseconds connectAttempt{std::chrono::seconds(3)};
    std::chrono::milliseconds pauseAfterFailedConnect{std::chrono::seconds(1)};
    // Identification only: before its first connect attempt.
    std::chrono::milliseconds pauseBeforeConnect{500};
    std::chrono::milliseconds pauseBeforeRead{500};
    // Set once, counted from the start of the read phase.
    std::chrono::milliseconds readDeadline{std::chrono::seconds(1)};
    // Exceeded when more than this has elapsed since the end of the pause before reading.
    std::chrono::milliseconds answerLimit{std::chrono::seconds(15)};
    std::chrono::milliseconds pauseAfterFailedRead{std::chrono::seconds(1)};
};

}  // namespace morva::link::eth
