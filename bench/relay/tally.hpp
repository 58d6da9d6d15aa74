#pragma once
// What one run has seen arrive: each message checked against the one its number says was
// sent, so loss, reordering, damage (glued or cut frames) and repeats are counted apart.

#include "bench/relay/messages.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace relaybench {

using Clock = std::chrono::steady_clock;

struct RunResult {
    std::size_t count = 0;
    std::size_t whole = 0;     // arrived intact, each once
    std::size_t late = 0;      // arrived after a message sent later
    std::size_t damaged = 0;   // not one of the messages sent: glued, cut or altered
    std::size_t repeated = 0;  // arrived again
    bool stalled = false;      // nothing arrived for the idle limit: the run ended early
    std::vector<Clock::duration> latencies;  // send to arrival, of the whole ones
    Clock::duration span{};                  // first send to last arrival
    double cpuSeconds = 0;                   // the relay's, around the run
    double clientCpuSeconds = 0;             // this program's, around the run

    std::size_t missing() const { return count - whole; }
    std::size_t failures() const { return missing() + late + damaged + repeated; }
    double messagesPerSecond() const;
};

// The receiving end's thread records arrivals; the sending end's reads the counts and the
// time of the last arrival while the run goes on, and the rest once the run is stopped.
class Tally {
  public:
    void start(Direction direction, std::size_t count);
    void stop() { active_ = false; }
    bool active() const { return active_; }

    void sent(std::size_t i, Clock::time_point at) { sent_[i] = at; }
    void arrived(std::string_view message, Clock::time_point at);

    std::size_t received() const { return received_; }
    std::size_t whole() const { return whole_; }
    Clock::time_point lastArrival() const {
        return Clock::time_point(Clock::duration(lastArrival_.load()));
    }

    // Called after each whole message, with the number of whole ones so far.
    std::function<void(std::size_t)> onWhole;

    RunResult result() const;

  private:
    std::atomic<bool> active_ = false;
    Direction direction_ = Direction::toTerminal;
    std::size_t count_ = 0;
    std::vector<Clock::time_point> sent_;
    std::vector<Clock::time_point> arrived_;
    std::atomic<std::size_t> received_ = 0, whole_ = 0;
    std::atomic<Clock::rep> lastArrival_ = 0;
    std::size_t late_ = 0, damaged_ = 0, repeated_ = 0;
    std::size_t highest_ = 0;
    bool any_ = false;
};

}  // namespace relaybench
