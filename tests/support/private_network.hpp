#pragma once
// A network namespace of the test's own (root only): its loopback, its ports, its sysctls.
// POSIX only.

#include <string>

namespace testsupport {

// Moves the calling process (call it before starting threads) into a new network namespace
// and brings its loopback up. Returns why that failed, or an empty string.
std::string enterPrivateNetwork();

// Writes value to a file under /proc/sys (a per-namespace setting inside a private network).
// Returns why that failed, or an empty string.
std::string writeSysctl(const std::string& name, const std::string& value);

// A private network where the kernel answers no echo, so that an IcmpResponder decides.
std::string enterPrivateNetworkWithoutKernelEcho();

// A private network without kernel echo from construction to destruction, for tests that share
// their process with others: the calling thread goes back to the network it came from, while
// threads and programs started inside stay there.
class PrivateNetworkScope {
  public:
    PrivateNetworkScope();
    ~PrivateNetworkScope();
    PrivateNetworkScope(const PrivateNetworkScope&) = delete;
    PrivateNetworkScope& operator=(const PrivateNetworkScope&) = delete;

    // Why the private network could not be entered, or an empty string.
    const std::string& error() const { return error_; }

  private:
    int home_ = -1;
    std::string error_;
};

}  // namespace testsupport
