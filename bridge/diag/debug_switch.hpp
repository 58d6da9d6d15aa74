#pragma once

#include <atomic>

namespace diag {

// Off at start-up; flipped only by the "debug" service message.
class DebugSwitch {
  public:
    bool isOn() const { return on_.load(std::memory_order_relaxed); }
    // One atomic step; the state it produced picks the reply, so two concurrent flips
    // report one "on" and one "off".
    bool flip() {
        bool was = on_.load(std::memory_order_relaxed);
        while (!on_.compare_exchange_weak(was, !was, std::memory_order_relaxed)) {
        }
        return !was;
    }

  private:
    std::atomic<bool> on_{false};
};

}  // namespace diag
