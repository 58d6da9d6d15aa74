#pragma once
// This machine's own names, which a browser on the shop's network may use to reach the bridge.

#include "front/host_policy.hpp"

#include <boost/asio/any_io_executor.hpp>

namespace morva::front {

// Allows the host name at once and, once the resolver has answered (on the executor), the
// fully qualified name it resolves to. The policy must outlive the answer.
void learnMachineNames(const boost::asio::any_io_executor& executor, HostPolicy& hosts);

}  // namespace morva::front
