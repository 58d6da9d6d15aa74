#pragma once
// Which host names a browser may reach the bridge by: the defence against a page on another
// site that points its own name at the bridge's address (DNS rebinding). The Origin's host
// must be an IP address literal, "localhost" or a name under ".localhost", one of this
// machine's own names, or a name the operator allowed. A status listener asks the same.

#include <string>
#include <string_view>
#include <vector>

namespace morva::front {

// Four decimal numbers from 0 to 255, without leading zeros: no "127.1", no hex or octal forms.
bool isIpv4Literal(std::string_view host);
// An IPv6 address in brackets, without a zone.
bool isIpv6Literal(std::string_view host);

// ASCII lower case, without one trailing dot.
std::string normalHostName(std::string_view name);

// "host" of "host:port" (IPv6 brackets kept); the whole text when it has no port.
std::string_view hostWithoutPort(std::string_view hostPort);

class HostPolicy {
  public:
    // A name (as the operator or the system spells it) that browsers may use.
    void allow(std::string_view name);
    // hostPort: an Origin's host with its port, if any, as originHost gives it.
    bool allows(std::string_view hostPort) const;

  private:
    std::vector<std::string> names_;
};

}  // namespace morva::front
