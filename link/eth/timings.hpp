#pragma once
// Time constants of the Ethernet link; tests shorten them.

#include <chrono>
#include <cstdint>

namespace eth {

struct EthTimings {
    // Time allowed for the reply to the one echo of a reachability test.
    std::chrono::milliseconds echoTimeout{2000};
    // Write deadline of one attempt.
    std::chrono::milliseconds writeDeadline{5000};
    // Pause after a failed attempt.
    std::chrono::milliseconds retryPause{1000};
    // Write time-out when the caller gives none.
    std::chrono::milliseconds writeTimeout{30000};
    // Between looks at the link handle while it holds a closed connection.
    std::chrono::milliseconds connectionPoll{5};
    // Connect time limit of the reconnection probe, in seconds.
    std::int32_t reconnectLimitSeconds = 60;
};

}  // namespace eth
