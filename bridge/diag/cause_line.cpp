/*
 * Prints each distinct cause line to the console once per process, whichever thread reports it,
 * and drops empty ones.
 */
#include "bridge/diag/cause_line.hpp"

#include "bridge/diag/log.hpp"

namespace morva::diag {

bool CauseLines::first(std::string_view line) {
    if (line.empty()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    return seen_.emplace(line).second;
}

void consoleCause(std::string_view line) {
    static CauseLines shown;
    if (shown.first(line)) {
        consoleCauseLine(std::string(line) + "\n");
    }
}

}  // namespace morva::diag
