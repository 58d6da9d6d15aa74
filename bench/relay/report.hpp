#pragma once
// Figures from the runs: percentiles, medians over rounds, and the printed tables.

#include "bench/relay/tally.hpp"

#include <string>
#include <vector>

namespace relaybench {

// Nearest rank; p in [0, 1].
double percentileMicros(std::vector<Clock::duration> samples, double p);
double median(std::vector<double> values);

// One peer's runs of one direction and mode, over the rounds.
struct Series {
    std::vector<RunResult> rounds;

    double medianPercentile(double p) const;
    double medianRate() const;
    // All rounds' CPU over all rounds' messages: /proc counts in 10 ms ticks, too coarse
    // for one round.
    double cpuMicrosPerMessage() const { return microsPerMessage(&RunResult::cpuSeconds); }
    double clientCpuMicrosPerMessage() const {
        return microsPerMessage(&RunResult::clientCpuSeconds);
    }
    double microsPerMessage(double RunResult::*seconds) const;
    std::size_t failures() const;
    std::string failureText() const;  // "" when none
};

std::string fixed(double value, int decimals);
std::string ratio(double value, double reference);
// Pads or cuts to width, left-aligned.
std::string cell(const std::string& text, std::size_t width);

}  // namespace relaybench
