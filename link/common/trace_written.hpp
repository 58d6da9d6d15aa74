#pragma once
// A message from the terminal is traced before the ECR may see it: whoever reads the trace
// file once the answer has come finds its record (and every record before it) there. The
// record is appended on the log's writer thread; the link's reader waits for it without
// holding up the io thread.

#include "bridge/diag/trace.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string_view>

namespace morva::link {

boost::asio::awaitable<void> traceWritten(boost::asio::any_io_executor executor,
                                          const diag::Tracer& tracer, std::string_view bytes,
                                          std::function<void(const diag::TraceFaults&)> report);

}  // namespace morva::link
