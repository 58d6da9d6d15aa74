#pragma once
// A std::error_code (from std::filesystem) as the Boost error code the rest of the programs
// report: a system error keeps the system's category, whose texts are UTF-8 on Windows too
// (the standard library's would come in the ANSI code page there).

#include <boost/system/error_code.hpp>
#include <system_error>

namespace morva::util {

inline boost::system::error_code fromStd(const std::error_code& ec) {
    return {ec.value(), ec.category() == std::system_category()
                            ? boost::system::system_category()
                            : boost::system::generic_category()};
}

}  // namespace morva::util
