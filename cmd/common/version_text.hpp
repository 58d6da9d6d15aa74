#pragma once
// The version line that every program prints for -version, and the build identifier in it.

#include <string>
#include <string_view>

namespace morva::cmd {

// The identifier without its first three "." (further dots stay).
std::string buildIdentifier(std::string_view raw);

// "version <product version> build <id>\n", the answer to -version.
std::string versionText(std::string_view version, std::string_view rawBuildId);

}  // namespace morva::cmd
