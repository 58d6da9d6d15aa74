#pragma once
// The interactive run: Start, io until Ctrl+C or Ctrl+Break, Stop.

#include "platform/service_host.hpp"

namespace morva::platform::win {

boost::system::error_code runInteractive(boost::asio::io_context& io, ServiceProgram& program);

}  // namespace morva::platform::win
