#pragma once
// The front's own failures; their texts follow "upgrade:" or the serving failure's log line.

#include <boost/system/error_code.hpp>
#include <type_traits>

namespace front {

enum class errc {
    badPort = 1,       // the WebSocket port text is not a port number
    originNotAllowed,  // the upgrade's Origin names another host than its Host header
};

const boost::system::error_category& frontCategory();

inline boost::system::error_code make_error_code(errc e) {
    return {static_cast<int>(e), frontCategory()};
}

}  // namespace front

template <>
struct boost::system::is_error_code_enum<front::errc> : std::true_type {};
