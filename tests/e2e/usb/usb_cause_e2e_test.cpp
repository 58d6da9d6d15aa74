// The console line after a port that cannot be opened: the device tried and, for a permission
// error, the group to join; once per cause. A given port says it after "port.Open: %v"; the
// search says it for a port that is there but refused, and nothing for one that is not there.

#include "tests/e2e/usb/usb_bridge.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

namespace usbtest {
namespace {

const std::string searchStart =
    "Параметры командной строки не заданы.\nИспользую автоопределение.\n\nOS Windows detected.\n";

class CauseE2eTest : public UsbBridgeTest {
  protected:
    void TearDown() override {
        if (heldFd_ >= 0) {
            ::close(heldFd_);
        }
    }

    std::string portPath(const std::string& name) const { return com_.path() + "/" + name; }

    // A device file that the bridge's user may not open: owned by root's group "dialout"
    // (where there is one) with no right for others; the bridge then runs as nobody. As
    // another user, a file with no rights at all in that user's group.
    void refusedPort(const std::string& name) {
        const std::string path = portPath(name);
        std::ofstream(path).put('\n');
        if (::geteuid() == 0) {
            const group* dialout = ::getgrnam("dialout");
            ASSERT_EQ(::chown(path.c_str(), 0, dialout ? dialout->gr_gid : 0), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
            // nobody must reach the files of the port directory.
            ASSERT_EQ(::chmod(com_.path().c_str(), 0755), 0);
        } else {
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        }
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        const group* owner = ::getgrgid(info.st_gid);
        ownerGroup_ = owner ? owner->gr_name : std::to_string(info.st_gid);
    }

    // How the bridge starts for a refused port: as nobody when the test runs as root.
    std::vector<std::string> asUnprivileged() const {
        if (::geteuid() != 0) {
            return {};
        }
        return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }

    std::string deniedLine(const std::string& name) const {
        return "Port " + name + " (" + portPath(name) + "): Permission denied; join the group \"" +
               ownerGroup_ + "\" that owns it (usermod -aG " + ownerGroup_ +
               " USER), then log in again\n";
    }

    // A port that is there and held by another program.
    void busyPort(const std::string& name) {
        const std::string path = portPath(name);
        std::ofstream(path).put('\n');
        // Anyone may open it: only the lock stands in the way.
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        heldFd_ = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(heldFd_, 0);
        ASSERT_EQ(::flock(heldFd_, LOCK_EX | LOCK_NB), 0);
    }

    std::string shown() const { return stripLogPrefixes(bridge_->out()); }

    std::string ownerGroup_;
    int heldFd_ = -1;
};

TEST_F(CauseE2eTest, AGivenPortThatIsNotThereNamesTheDeviceTried) {
    startMerged({"-p", "7"});
    EXPECT_EQ(exitStatus(), 1);
    EXPECT_EQ(shown(),
              banner + "\nProbing port: COM7\nport.Open: No such file or directory\nPort COM7 (" +
                  portPath("COM7") + "): No such file or directory\nDevice not found\n");
}

TEST_F(CauseE2eTest, AGivenPortThatIsRefusedNamesTheGroupToJoin) {
    ASSERT_NO_FATAL_FAILURE(refusedPort("COM7"));
    startMerged({"-P", "7"}, asUnprivileged());
    EXPECT_EQ(exitStatus(), 1);
    EXPECT_EQ(shown(), banner + "\nProbing port: COM7\nport.Open: Permission denied\n" +
                           deniedLine("COM7") + "Device not found\n");
}

// A device only root may open (mode 0600, group root): no group would help, so none is
// named; joining "root" is no advice to give.
TEST_F(CauseE2eTest, ARootOnlyPortNamesNoGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device only root may open";
    }
    const std::string path = portPath("COM7");
    std::ofstream(path).put('\n');
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(com_.path().c_str(), 0755), 0);
    startMerged({"-p", "7"}, asUnprivileged());
    EXPECT_EQ(exitStatus(), 1);
    EXPECT_EQ(shown(), banner + "\nProbing port: COM7\nport.Open: Permission denied\nPort COM7 (" +
                           path + "): Permission denied\nDevice not found\n");
}

TEST_F(CauseE2eTest, AGivenPortHeldByAnotherProgramSaysSo) {
    ASSERT_NO_FATAL_FAILURE(busyPort("COM7"));
    startMerged({"-p", "7"});
    EXPECT_EQ(exitStatus(), 1);
    EXPECT_EQ(shown(), banner +
                           "\nProbing port: COM7\nport.Open: Device or resource busy\nPort COM7 (" +
                           portPath("COM7") + "): Device or resource busy\nDevice not found\n");
}

// The trial open used to skip a refused port without a word; ports that are not there
// (all the others) stay silent, and so does a device that is no serial port (COM4).
TEST_F(CauseE2eTest, TheSearchNamesPortsThatAreThereButRefused) {
    ASSERT_NO_FATAL_FAILURE(refusedPort("COM3"));
    std::ofstream(portPath("COM4")).put('\n');
    ASSERT_EQ(::chmod(portPath("COM4").c_str(), 0666), 0);
    ASSERT_NO_FATAL_FAILURE(busyPort("COM8"));
    startMerged({}, asUnprivileged());
    EXPECT_EQ(exitStatus(), 1);
    EXPECT_EQ(shown(), banner + searchStart + deniedLine("COM3") + "Port COM8 (" +
                           portPath("COM8") + "): Device or resource busy\ndevice not found\n");
}

}  // namespace
}  // namespace usbtest
