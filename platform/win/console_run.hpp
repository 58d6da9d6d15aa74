#pragma once
// The interactive run: Start, io until Ctrl+C or Ctrl+Break, Stop.

#include "platform/service_host.hpp"

namespace platform::win {

boost::system::error_code runInteractive(boost::asio::io_context& io, ServiceProgram& program);

}  // namespace platform::win
