#include "bridge/diag/stop_watch.hpp"

#include <chrono>

namespace morva::diag {

std::int64_t wallClockNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {
std::int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void StopWatch::Start() {
    startTime = wallClockNanos();
    steadyStart = steadyNanos();
    running = true;
}

void StopWatch::Stop() {
    stopTime = wallClockNanos();
    steadyStop = steadyNanos();
    running = false;
}

void StopWatch::Reset() {
    *this = StopWatch{};
}

std::int64_t StopWatch::GetElapsed() const {
    if (running) {
        return steadyNanos() - steadyStart;
    }
    return steadyStop - steadyStart;
}

void resetTimer(StopWatch& watch) {
    watch.Stop();
    watch.Reset();
    watch.Start();
}

}  // namespace morva::diag
