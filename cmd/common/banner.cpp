#include "cmd/common/banner.hpp"

#include "bridge/diag/log.hpp"

#ifndef MORVA_BUILD_ID
#error "MORVA_BUILD_ID must be defined by the build"
#endif
#ifndef MORVA_VERSION
#error "MORVA_VERSION must be defined by the build"
#endif

namespace morva::cmd {

std::string buildIdentifier(std::string_view raw) {
    std::string id;
    int removed = 0;
    for (char c : raw) {
        if (c == '.' && removed < 3) {
            ++removed;
            continue;
        }
        id.push_back(c);
    }
    return id;
}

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

std::string versionText(std::string_view version, std::string_view rawBuildId) {
    std::string text = "version ";
    text.append(version);
    text.append(" build ");
    text.append(buildIdentifier(rawBuildId));
    text.append("\n");
    return text;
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
