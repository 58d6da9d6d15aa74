#pragma once
// Slows down guessing of the access key: after a few wrong keys from one address, that
// address gets one answer per interval, whatever it presents, so a right guess cannot be told
// by a quicker answer either. The right key is never refused for it, only answered in turn;
// a flood of attempts beyond a few waiting ones is refused at once as rate limited.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace morva::front {

struct ThrottleLimits {
    // Wrong keys an address may present before it is slowed down.
    std::size_t freeFailures = 5;
    // Then one answer per this much time.
    std::chrono::milliseconds interval = std::chrono::seconds(1);
    // An address that presented no wrong key for this long starts afresh.
    std::chrono::milliseconds forgetAfter = std::chrono::seconds(60);
    // Attempts of one slowed-down address waiting for their turn; more are refused at once.
    std::size_t waitingPerAddress = 3;
    // Addresses remembered at most; beyond, the longest quiet one is forgotten.
    std::size_t addresses = 4096;
};

class KeyThrottle {
  public:
    using Clock = std::chrono::steady_clock;

    explicit KeyThrottle(ThrottleLimits limits = {}) : limits_(limits) {}

    struct Turn {
        bool refused = false;    // rate limited: answer at once, do not judge
        Clock::time_point at{};  // otherwise judge the attempt at this time
        bool counted = false;    // among its address's waiting attempts
    };
    // An attempt from `address` arrives. Unless refused, call done() for it once judged.
    Turn take(const std::string& address, Clock::time_point now);
    // The attempt was judged; wrongKey when it presented a key that was not the key.
    void done(const std::string& address, const Turn& turn, bool wrongKey, Clock::time_point now);

    std::size_t remembered() const { return entries_.size(); }

  private:
    struct Entry {
        std::size_t failures = 0;
        Clock::time_point lastFailure{};
        Clock::time_point nextTurn{};
        std::size_t waiting = 0;
    };
    void makeRoom(Clock::time_point now);

    ThrottleLimits limits_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace morva::front
