#pragma once
// The console line that explains a fixed log or console line: the fixed line stays as it
// was, the cause follows it on the console, once for each distinct text in the process, so a
// retry loop does not repeat it.

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace morva::diag {

class CauseLines {
  public:
    // True the first time this text is offered; never for an empty text.
    bool first(std::string_view line);

  private:
    std::mutex mutex_;
    std::set<std::string, std::less<>> seen_;
};

// Writes the line and a line feed on the console the first time the process offers it; the
// service's log file gets it too (consoleCauseLine).
void consoleCause(std::string_view line);

}  // namespace morva::diag
