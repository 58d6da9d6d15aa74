/*
 * Keeps one entry per address that has presented a wrong key. take() plans when an attempt is
 * judged and done() books the result, so each accepted turn must come back through done().
 */
#include "front/key_throttle.hpp"

#include <algorithm>

namespace morva::front {

KeyThrottle::Turn KeyThrottle::take(const std::string& address, Clock::time_point now) {
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        return {false, now};
    }
    Entry& entry = it->second;
    if (entry.waiting == 0 && now - entry.lastFailure >= limits_.forgetAfter) {
        entries_.erase(it);
        return {false, now};
    }
    // Still free: the attempt is counted as waiting, which protects the entry from removal, but
    // gets no delay.
    if (entry.failures < limits_.freeFailures) {
        ++entry.waiting;
        return {false, now, true};
    }
    if (entry.waiting >= limits_.waitingPerAddress) {
        return {true, now, false};
    }
    // With a 1 s interval and nextTurn at 10.0, an attempt at 9.4 is judged at 10.0 and the next
    // at 11.0.
    const auto at = std::max(now, entry.nextTurn);
    entry.nextTurn = at + limits_.interval;
    ++entry.waiting;
    return {false, at, true};
}

void KeyThrottle::done(const std::string& address, const Turn& turn, bool wrongKey,
                       Clock::time_point now) {
    auto it = entries_.find(address);
    if (it == entries_.end()) {
        if (!wrongKey) {
            return;
        }
        makeRoom(now);
        it = entries_.emplace(address, Entry{}).first;
    } else if (turn.counted && it->second.waiting > 0) {
        --it->second.waiting;
    }
    if (wrongKey) {
        ++it->second.failures;
        it->second.lastFailure = now;
    }
}

void KeyThrottle::makeRoom(Clock::time_point now) {
    if (entries_.size() < limits_.addresses) {
        return;
    }
    std::erase_if(entries_, [&](const auto& item) {
        return item.second.waiting == 0 && now - item.second.lastFailure >= limits_.forgetAfter;
    });
    if (entries_.size() < limits_.addresses) {
        return;
    }
    auto quietest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Entries with waiting attempts are kept, so the map can exceed its limit when all of them
        // are waiting.
        if (it->second.waiting == 0 &&
            (quietest == entries_.end() || it->second.lastFailure < quietest->second.lastFailure)) {
            quietest = it;
        }
    }
    if (quietest != entries_.end()) {
        entries_.erase(quietest);
    }
}

}  // namespace morva::front
