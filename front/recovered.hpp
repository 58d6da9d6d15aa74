#pragma once
// The front's fault policy for its tasks: the session goes on, the console says what ended.

#include "bridge/diag/log.hpp"
#include "util/fault.hpp"

#include <exception>

namespace morva::front {

inline void reportRecovered(const std::exception_ptr& fault) {
    diag::console("Server recovered in defer func, continue...  " + util::describeFault(fault) +
                  "\n");
}

}  // namespace morva::front
