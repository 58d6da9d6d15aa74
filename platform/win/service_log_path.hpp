#pragma once
// Where a service keeps its log: %ProgramData%\morva\<program>.log, <program> being the name
// of the running .exe without its extension (morva-json-eth.log, morva-json-usb.log). Makes
// the folder when it is missing, readable by the system, administrators and the service's
// account only.

#include <boost/system/error_code.hpp>
#include <filesystem>

namespace morva::platform::win {

std::filesystem::path serviceLogPath(boost::system::error_code& ec);

}  // namespace morva::platform::win
