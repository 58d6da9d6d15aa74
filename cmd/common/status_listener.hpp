#pragma once
// The opt-in status listener of both programs (-status ADDRESS:PORT).

#include "cmd/common/shared_state.hpp"

#include <boost/system/error_code.hpp>
#include <functional>
#include <string_view>

namespace cmd {

// Binds the listener at once and serves it on the program's io_context; the error when the
// address cannot be bound, which the start-up sequence turns into its fatal line.
boost::system::error_code startStatusListener(SharedState& state, std::string_view addressAndPort,
                                              std::function<bool(std::string_view)> hostAllowed);

}  // namespace cmd
