#pragma once
// The start-up banner with the build identifier.

#include <string>
#include <string_view>

namespace cmd {

// The identifier without its first three "." (further dots stay).
std::string buildIdentifier(std::string_view raw);

// "\nDravenko generic ECR <application> application\nfor JSON-based protocol build <id>\n\n"
std::string bannerText(std::string_view application, std::string_view rawBuildId);

// The banner with the identifier this program was built with, on standard output.
void printBanner(std::string_view application);

}  // namespace cmd
