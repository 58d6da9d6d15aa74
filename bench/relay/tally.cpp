#include "bench/relay/tally.hpp"

namespace relaybench {

double RunResult::messagesPerSecond() const {
    auto seconds = std::chrono::duration<double>(span).count();
    return seconds > 0 ? static_cast<double>(whole) / seconds : 0;
}

void Tally::start(Direction direction, std::size_t count) {
    active_ = true;
    direction_ = direction;
    count_ = count;
    sent_.assign(count, Clock::time_point{});
    arrived_.assign(count, Clock::time_point{});
    received_ = whole_ = late_ = damaged_ = repeated_ = highest_ = 0;
    any_ = false;
    lastArrival_ = Clock::now();
}

void Tally::arrived(std::string_view message, Clock::time_point at) {
    ++received_;
    lastArrival_ = at;
    auto seq = sequenceOf(direction_, message);
    if (!seq || *seq >= count_ || message != expectedMessage(direction_, *seq)) {
        ++damaged_;
        return;
    }
    if (arrived_[*seq] != Clock::time_point{}) {
        ++repeated_;
        return;
    }
    arrived_[*seq] = at;
    ++whole_;
    if (any_ && *seq < highest_) {
        ++late_;
    }
    if (!any_ || *seq > highest_) {
        highest_ = *seq;
    }
    any_ = true;
    if (onWhole) {
        onWhole(whole_);
    }
}

RunResult Tally::result() const {
    RunResult r;
    r.count = count_;
    r.whole = whole_;
    r.late = late_;
    r.damaged = damaged_;
    r.repeated = repeated_;
    r.latencies.reserve(whole_);
    Clock::time_point first = Clock::time_point::max(), last{};
    for (std::size_t i = 0; i < count_; ++i) {
        if (sent_[i] != Clock::time_point{}) {
            first = std::min(first, sent_[i]);
        }
        if (arrived_[i] != Clock::time_point{}) {
            r.latencies.push_back(arrived_[i] - sent_[i]);
            last = std::max(last, arrived_[i]);
        }
    }
    if (!r.latencies.empty()) {
        r.span = last - first;
    }
    return r;
}

}  // namespace relaybench
