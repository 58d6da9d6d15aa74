#include "cmd/common/banner.hpp"

#include "bridge/diag/log.hpp"

#ifndef MORVA_BUILD_ID
#error "MORVA_BUILD_ID must be defined by the build"
#endif
#ifndef MORVA_VERSION
#error "MORVA_VERSION must be defined by the build"
#endif

namespace morva::cmd {

std::string bannerText(std::string_view application, std::string_view rawBuildId) {
    std::string text = "\nDravenko generic ECR ";
    text.append(application);
    text.append(" application\nfor JSON-based protocol build ");
    text.append(buildIdentifier(rawBuildId));
    text.append("\n\n");
    return text;
}

void printBanner(std::string_view application) {
    diag::console(bannerText(application, MORVA_BUILD_ID));
}

void printVersion() {
    diag::console(versionText(MORVA_VERSION, MORVA_BUILD_ID));
}

std::string productVersion() {
    return MORVA_VERSION;
}

std::string buildName() {
    return buildIdentifier(MORVA_BUILD_ID);
}

}  // namespace morva::cmd
