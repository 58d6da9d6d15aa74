#pragma once

#include <atomic>

namespace morva::diag {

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
        if (!was) {
            switchOns_.fetch_add(1, std::memory_order_relaxed);
        }
        return !was;
    }
    // How often it has been switched on: a fault worth one word per switch-on compares it.
    unsigned switchOns() const { return switchOns_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> on_{false};
    std::atomic<unsigned> switchOns_{0};
};

}  // namespace morva::diag
