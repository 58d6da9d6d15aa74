/*
 * Turns the results of a series of rounds into the figures and text of a report. Latency and rate
 * are computed per round and then reduced to the median, so one disturbed round does not set the
 * result, while costs and failures are summed over the rounds.
 */
#include "bench/relay/report.hpp"

#include <algorithm>
#include <cstdio>

namespace relaybench {

// Nearest rank: the product is rounded up and made an index. For 10 samples, p = 0.95 gives 9.5,
// rank 10 and index 9; p = 0.5 gives rank 5 and index 4. Takes a copy because it sorts.
double percentileMicros(std::vector<Clock::duration> samples, double p) {
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    auto rank = static_cast<std::size_t>(p * static_cast<double>(samples.size()) + 0.999999);
    auto at = std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1);
    return std::chrono::duration<double, std::micro>(samples[at]).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    auto mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Series::medianPercentile(double p) const {
    std::vector<double> values;
    for (const auto& r : rounds) {
        values.push_back(percentileMicros(r.latencies, p));
    }
    return median(values);
}

double Series::medianRate() const {
    std::vector<double> values;
    for (const auto& r : rounds) {
        values.push_back(r.messagesPerSecond());
    }
    return median(values);
}

// The member pointer picks which time to add up. Dividing the sums weights rounds by their whole
// messages: 0.002 s over 1000 messages gives 2. Without whole messages it returns 0.
double Series::microsPerMessage(double RunResult::*seconds) const {
    double total = 0;
    std::size_t messages = 0;
    for (const auto& r : rounds) {
        total += r.*seconds;
        messages += r.whole;
    }
    return messages ? total * 1e6 / static_cast<double>(messages) : 0;
}

std::size_t Series::failures() const {
    std::size_t n = 0;
    for (const auto& r : rounds) {
        // A stalled run counts as one failure more, besides its messages.
        n += r.failures() + (r.stalled ? 1 : 0);
    }
    return n;
}

std::string Series::failureText() const {
    std::size_t missing = 0, late = 0, damaged = 0, repeated = 0, stalled = 0;
    for (const auto& r : rounds) {
        missing += r.missing();
        late += r.late;
        damaged += r.damaged;
        repeated += r.repeated;
        stalled += r.stalled ? 1 : 0;
    }
    if (missing + late + damaged + repeated + stalled == 0) {
        return "";
    }
    return std::to_string(missing) + " missing, " + std::to_string(late) + " late, " +
           std::to_string(damaged) + " damaged, " + std::to_string(repeated) + " repeated, " +
           std::to_string(stalled) + " stalled runs";
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ratio(double value, double reference) {
    // A reference of zero gives a dash instead of a division; 3 against 2 gives "1.50x".
    return reference > 0 ? fixed(value / reference, 2) + "x" : "-";
}

// Cuts longer text and pads shorter, so columns line up; the width counts bytes.
std::string cell(const std::string& text, std::size_t width) {
    auto out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

}  // namespace relaybench
