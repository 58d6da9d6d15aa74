#pragma once
// Whether this machine gives out pseudo-terminals: tests that need one skip without.

#include <string>

namespace testsupport {

// False with the system's reason in `why` when no pseudo-terminal can be opened.
bool pseudoTerminalsAvailable(std::string& why);

}  // namespace testsupport
