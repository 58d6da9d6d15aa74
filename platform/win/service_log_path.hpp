#pragma once
// Where a service keeps its files: the data folder %ProgramData%\morva, made when it is
// missing, readable by the system, administrators and the service's account only (the
// installer makes it for the system and administrators). The log is <program>.log there,
// <program> being the name of the running .exe without its extension (morva-json-eth.log,
// morva-json-usb.log).

#include <boost/system/error_code.hpp>
#include <filesystem>

namespace morva::platform::win {

std::filesystem::path serviceDataFolder(boost::system::error_code& ec);
std::filesystem::path serviceLogPath(boost::system::error_code& ec);

// Makes the data folder the working directory.
boost::system::error_code enterServiceDataFolder();

}  // namespace morva::platform::win
