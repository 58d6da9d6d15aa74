// main() of every Wine test program: a network namespace of its own when root, and the Wine
// session ended (wineserver -k) once the tests are done.

#include "tests/e2e/windows/wine_session.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

namespace winetest {

namespace {

bool isolated = false;

bool loopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (up) {
        ifr.ifr_flags |= IFF_UP;
        up = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    ::close(fd);
    return up;
}

// Before any thread: a namespace is per thread until the threads are made.
void enterPrivateNetwork() {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "not root: the Wine tests share this machine's network\n");
        return;
    }
    if (::unshare(CLONE_NEWNET) != 0 || !loopbackUp()) {
        std::fprintf(stderr, "no network namespace (%s): sharing this machine's network\n",
                     std::strerror(errno));
        return;
    }
    isolated = true;
}

class SessionEnd : public testing::Environment {
  public:
    void TearDown() override { endSession(); }
};

}  // namespace

bool privateNetwork() {
    return isolated;
}

}  // namespace winetest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    winetest::enterPrivateNetwork();
    testing::AddGlobalTestEnvironment(new winetest::SessionEnd);
    return RUN_ALL_TESTS();
}
