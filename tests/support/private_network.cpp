/*
 * Puts the caller into a new network namespace, brings up its loopback and can turn off the
 * kernel's echo replies. Each step returns an error text, empty on success, and
 * PrivateNetworkScope adds the way back.
 */
#include "tests/support/private_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace testsupport {

namespace {

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::string enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return failed("unshare(CLONE_NEWNET)");
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return failed("socket");
    }
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
    std::string error;
    if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
        error = failed("SIOCGIFFLAGS lo");
    } else {
        // The set call replaces all flags, so IFF_UP is added to those just read.
        ifr.ifr_flags |= IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) {
            error = failed("SIOCSIFFLAGS lo up");
        }
    }
    ::close(fd);
    return error;
}

std::string writeSysctl(const std::string& name, const std::string& value) {
    std::string path = "/proc/sys/" + name;
    // "net.ipv4.icmp_echo_ignore_all" becomes /proc/sys/net/ipv4/icmp_echo_ignore_all.
    for (auto& c : path) {
        if (c == '.') {
            c = '/';
        }
    }
    std::ofstream file(path);
    file << value << "\n";
    // Forces the write now, so that a refusal by the kernel shows in the stream state tested next.
    // A failed open shows there as well.
    file.flush();
    return file ? std::string() : "cannot write " + path;
}

std::string enterPrivateNetworkWithoutKernelEcho() {
    std::string error = enterPrivateNetwork();
    if (error.empty()) {
        error = writeSysctl("net.ipv4.icmp_echo_ignore_all", "1");
    }
    return error;
}

PrivateNetworkScope::PrivateNetworkScope() {
    // Opened before the move, since afterwards the same path would lead to the new namespace.
    // home_ stays set if a later step fails, so the destructor returns from a half-finished entry
    // too.
    home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home_ < 0) {
        error_ = failed("open /proc/self/ns/net");
        return;
    }
    error_ = enterPrivateNetworkWithoutKernelEcho();
}

PrivateNetworkScope::~PrivateNetworkScope() {
    if (home_ >= 0) {
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
}

}  // namespace testsupport
