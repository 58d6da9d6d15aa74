#include "bridge/diag/stop_watch.hpp"

#include <chrono>

namespace diag {

std::int64_t wallClockNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void StopWatch::Start() {
    startTime = wallClockNanos();
    running = true;
}

void StopWatch::Stop() {
    stopTime = wallClockNanos();
    running = false;
}

void StopWatch::Reset() {
    *this = StopWatch{};
}

std::int64_t StopWatch::GetElapsed() const {
    if (running) {
        return wallClockNanos() - startTime;
    }
    return stopTime - startTime;
}

void resetTimer(StopWatch& watch) {
    watch.Stop();
    watch.Reset();
    watch.Start();
}

}  // namespace diag
