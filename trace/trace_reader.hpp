#pragma once
// morva-trace's work: every input in turn, record by record, to one line per message.

#include "trace/options.hpp"

#include <chrono>
#include <istream>
#include <ostream>

namespace morva::trace {

struct ReaderStreams {
    std::istream& in;  // standard input, for "-"
    std::ostream& out;
    std::ostream& err;
};

// How long --follow waits before it looks at a file again.
inline constexpr std::chrono::milliseconds followInterval{200};

// Returns the exit status: 0 all read, 1 an input could not be read or held lines that are not
// trace records. With follow it returns only when reading the followed file fails.
int readTraces(const ReaderOptions& options, ReaderStreams streams);

}  // namespace morva::trace
