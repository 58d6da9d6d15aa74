#pragma once
// Inside platform_icmp: where an echo goes, found the same way on every system (icmp_target.cpp);
// each system keeps its echo client its own way (posix/, win/).

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/icmp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace morva::platform {

struct EchoTarget {
    boost::system::error_code error;
    boost::asio::ip::icmp::endpoint endpoint;
};

// A numeric address as it stands (no hop to the resolver's thread); a name through the
// resolver, its first IPv4 address, else its first.
boost::asio::awaitable<EchoTarget> resolveEchoTarget(std::string host);

// The host an echo client pings, resolved once and kept: a numeric address at once, a name
// on its first echo. A new host forgets the old target, and a resolution still under way
// when the host changes is not kept.
class EchoTargetCache {
  public:
    // The numeric address when host is one, so the caller can open its socket now.
    std::optional<boost::asio::ip::icmp::endpoint> setHost(std::string host);
    // The target, or the resolver's failure. The cache must outlive the call.
    boost::asio::awaitable<EchoTarget> target();
    // The target when it is known without the resolver (a numeric address, or resolved).
    std::optional<boost::asio::ip::icmp::endpoint> known() const { return target_; }

  private:
    std::string host_;
    std::uint64_t generation_ = 0;
    std::optional<boost::asio::ip::icmp::endpoint> target_;
};

}  // namespace morva::platform
