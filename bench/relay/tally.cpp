/*
 * Checks each arriving message against the one its sequence number stands for, and turns the
 * recorded times into a result. start() sizes both time tables, arrived() fills one slot per whole
 * message, and result() pairs the tables by index. A default time point marks a slot where nothing
 * was sent or arrived.
 */
#include "bench/relay/tally.hpp"

namespace relaybench {

double RunResult::messagesPerSecond() const {
    auto seconds = std::chrono::duration<double>(span).count();
    return seconds > 0 ? static_cast<double>(whole) / seconds : 0;
}

void Tally::start(Direction direction, std::size_t count) {
    direction_ = direction;
    count_ = count;
    sent_.assign(count, Clock::time_point{});
    arrived_.assign(count, Clock::time_point{});
    received_ = 0;
    whole_ = 0;
    late_ = damaged_ = repeated_ = highest_ = 0;
    any_ = false;
    // Counts the start as an arrival, so silence is not measured from the run before.
    lastArrival_ = Clock::now().time_since_epoch().count();
    // Last: the receiving thread looks at nothing else before it sees this.
    active_ = true;
}

void Tally::arrived(std::string_view message, Clock::time_point at) {
    lastArrival_ = at.time_since_epoch().count();
    auto seq = sequenceOf(direction_, message);
    // The range test also guards the indexing of arrived_ below.
    if (!seq || *seq >= count_ || message != expectedMessage(direction_, *seq)) {
        ++damaged_;
        ++received_;
        return;
    }
    if (arrived_[*seq] != Clock::time_point{}) {
        ++repeated_;
        ++received_;
        return;
    }
    arrived_[*seq] = at;
    // Arrivals 0, 2, 1, 3 make only 1 late: 2 had raised highest_. A late message still counts as
    // whole.
    if (any_ && *seq < highest_) {
        ++late_;
    }
    if (!any_ || *seq > highest_) {
        highest_ = *seq;
    }
    any_ = true;
    // The counts go up after the arrival is written, so the sender sees it with them.
    auto whole = ++whole_;
    ++received_;
    if (onWhole) {
        onWhole(whole);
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
    // With no arrivals `last` is still the epoch, so the span stays zero.
    if (!r.latencies.empty()) {
        r.span = last - first;
    }
    return r;
}

}  // namespace relaybench
