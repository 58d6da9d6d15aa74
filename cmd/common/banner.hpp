#pragma once
// The start-up banner with the build identifier.

#include "cmd/common/version_text.hpp"

#include <string>
#include <string_view>

namespace morva::cmd {

// "\nDravenko generic ECR <application> application\nfor JSON-based protocol build <id>\n\n"
std::string bannerText(std::string_view application, std::string_view rawBuildId);

// The banner with the identifier this program was built with, on standard output.
void printBanner(std::string_view application);

// The version line of this build, on standard output.
void printVersion();

// This build's product version ("1.0") and its identifier without the dots.
std::string productVersion();
std::string buildName();

}  // namespace morva::cmd
