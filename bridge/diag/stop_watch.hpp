#pragma once

#include <cstdint>

namespace diag {

// Wall-clock stopwatch for the handshake time limits; owned by one task at a time.
struct StopWatch {
    std::int64_t startTime = 0;  // ns since the Unix epoch at the last Start
    std::int64_t stopTime = 0;   // ns since the Unix epoch at the last Stop
    bool running = false;

    void Start();
    void Stop();
    void Reset();
    // Running: now - startTime; stopped: stopTime - startTime; reset: 0.
    std::int64_t GetElapsed() const;
};

// Stop, Reset, Start: runs from now with stopTime 0.
void resetTimer(StopWatch& watch);

std::int64_t wallClockNanos();

}  // namespace diag
