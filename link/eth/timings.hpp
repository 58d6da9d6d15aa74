#pragma once
// Time constants of the Ethernet link; tests shorten them.

#include <chrono>

namespace morva::link::eth {

struct EthTimings {
    // Time allowed for the reply to the one echo of a reachability test.
    std::chrono::milliseconds echoTimeout{2000};
    // Deadline of one attempt: its wait for its turn on the connection and its write.
    std::chrono::milliseconds writeDeadline{5000};
    // Pause after a failed attempt.
    std::chrono::milliseconds retryPause{1000};
    // Write time-out when the caller gives none, counted from the start of writeEth.
    std::chrono::milliseconds writeTimeout{30000};
    // Connect time limit of the reconnection probe.
    std::chrono::seconds reconnectLimit{60};
};

}  // namespace morva::link::eth
