#include "link/serial/port_cause.hpp"

#include <boost/system/errc.hpp>

namespace morva::link::serial {

using boost::system::errc::errc_t;

bool isRefusedPort(const boost::system::error_code& ec) {
    return ec == errc_t::permission_denied || ec == errc_t::operation_not_permitted ||
           ec == errc_t::device_or_resource_busy;
}

std::string portCauseLine(const std::string& portName, const std::string& path,
                          const boost::system::error_code& ec, const std::string& group) {
    std::string line = "Port " + portName + " (" + path + "): " + ec.message();
    if (ec == errc_t::permission_denied && !group.empty()) {
        line += "; join the group \"" + group + "\" that owns it (usermod -aG " + group +
                " USER), then log in again";
    }
    return line;
}

}  // namespace morva::link::serial
