#pragma once

#include <cstdint>

namespace morva::diag {

// Stopwatch for the handshake time limits; owned by one task at a time. It records the wall
// clock at Start and Stop, but measures on the steady clock, so that a change of the wall
// clock moves no limit.
struct StopWatch {
    std::int64_t startTime = 0;  // ns since the Unix epoch at the last Start
    std::int64_t stopTime = 0;   // ns since the Unix epoch at the last Stop
    bool running = false;
    std::int64_t steadyStart = 0;  // steady-clock ns at the last Start
    std::int64_t steadyStop = 0;   // steady-clock ns at the last Stop

    void Start();
    void Stop();
    void Reset();
    // Running: the time since Start; stopped: from Start to Stop; reset: 0.
    std::int64_t GetElapsed() const;
};

// Stop, Reset, Start: runs from now with stopTime 0.
void resetTimer(StopWatch& watch);

std::int64_t wallClockNanos();

}  // namespace morva::diag
