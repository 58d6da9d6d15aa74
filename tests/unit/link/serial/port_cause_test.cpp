#include "link/serial/port_cause.hpp"

#include <gtest/gtest.h>

#include <boost/system/errc.hpp>
#include <string>
#include <vector>

namespace {

using boost::system::errc::errc_t;
using boost::system::errc::make_error_code;

// The search names a port only when it is there and refused; one that is not there, or a
// device that is no serial port, it passes over in silence.
TEST(PortCause, OnlyARefusedPortIsNamedByTheSearch) {
    struct Case {
        errc_t error;
        bool refused;
    };
    const std::vector<Case> cases = {
        {errc_t::permission_denied, true},
        {errc_t::operation_not_permitted, true},
        {errc_t::device_or_resource_busy, true},
        {errc_t::no_such_file_or_directory, false},
        {errc_t::no_such_device, false},
        {errc_t::no_such_device_or_address, false},
        {errc_t::inappropriate_io_control_operation, false},
        {errc_t::function_not_supported, false},
        {errc_t::io_error, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morva::link::serial::isRefusedPort(make_error_code(c.error)), c.refused)
            << make_error_code(c.error).message();
    }
    EXPECT_FALSE(morva::link::serial::isRefusedPort({}));
}

TEST(PortCause, TheDeviceTriedAndForAPermissionErrorTheGroupToJoin) {
    struct Case {
        std::string path;
        errc_t error;
        std::string group;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"/dev/COM7", errc_t::no_such_file_or_directory, "",
         "Port COM7 (/dev/COM7): No such file or directory"},
        {"/dev/COM7", errc_t::permission_denied, "dialout",
         "Port COM7 (/dev/COM7): Permission denied; join the group \"dialout\" that owns it "
         "(usermod -aG dialout USER), then log in again"},
        // Windows has no group that admits a port.
        {"\\\\.\\COM7", errc_t::permission_denied, "",
         "Port COM7 (\\\\.\\COM7): Permission denied"},
        // A group only helps where the rights are what is missing.
        {"/dev/COM7", errc_t::device_or_resource_busy, "dialout",
         "Port COM7 (/dev/COM7): Device or resource busy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            morva::link::serial::portCauseLine("COM7", c.path, make_error_code(c.error), c.group),
            c.line);
    }
}

}  // namespace
