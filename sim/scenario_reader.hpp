#pragma once
// Reads a scenario file. A file that cannot be used is refused with the place to mend it.

#include "sim/scenario.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace morva::sim {

struct ScenarioError {
    std::string file;
    std::size_t line = 0;  // 0: about the file as a whole (it cannot be read)
    std::string reason;

    // "FILE:LINE: REASON", or "FILE: REASON" without a line.
    std::string text() const;
};

using ScenarioResult = std::variant<Scenario, ScenarioError>;

// `file` names the text in error messages.
ScenarioResult parseScenario(std::string_view text, const std::string& file);
ScenarioResult loadScenario(const std::string& path);

}  // namespace morva::sim
