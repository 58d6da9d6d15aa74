#include "link/serial/port_cause.hpp"

#include <boost/system/errc.hpp>

namespace serial {

using boost::system::errc::errc_t;

bool isMissingPort(const boost::system::error_code& ec) {
    for (errc_t missing : {errc_t::no_such_file_or_directory, errc_t::no_such_device,
                           errc_t::no_such_device_or_address, errc_t::not_a_directory}) {
        if (ec == missing) {
            return true;
        }
    }
    return false;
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

}  // namespace serial
