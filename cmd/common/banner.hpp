#pragma once
// The start-up banner with the build identifier.

#include <string>
#include <string_view>

namespace morva::cmd {

// The identifier without its first three "." (further dots stay).
std::string buildIdentifier(std::string_view raw);

// "\nDravenko generic ECR <application> application\nfor JSON-based protocol build <id>\n\n"
std::string bannerText(std::string_view application, std::string_view rawBuildId);

// The banner with the identifier this program was built with, on standard output.
void printBanner(std::string_view application);

// "version <product version> build <id>\n", the answer to -version.
std::string versionText(std::string_view version, std::string_view rawBuildId);

// The version line of this build, on standard output.
void printVersion();

// This build's product version ("1.0") and its identifier without the dots.
std::string productVersion();
std::string buildName();

}  // namespace morva::cmd
