/*
 * Secures a fixed port through a private network namespace when root, and otherwise, or when
 * entering one fails, through holdTcpPort; the returned text then includes the reason.
 */
#include "tests/support/fixed_port.hpp"

#include "tests/support/free_port.hpp"
#include "tests/support/private_network.hpp"

#include <unistd.h>

namespace testsupport {

std::string ownFixedTcpPort(std::uint16_t port) {
    const std::string where = "port " + std::to_string(port);
    std::string why = "not root";
    if (::geteuid() == 0) {
        why = enterPrivateNetwork();
        if (why.empty()) {
            return where + " in a network namespace of this test";
        }
    }
    holdTcpPort(port);
    return where + " held for this test on the machine's network (" + why + ")";
}

}  // namespace testsupport
