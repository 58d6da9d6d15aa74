#include "cmd/common/version_text.hpp"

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

std::string versionText(std::string_view version, std::string_view rawBuildId) {
    std::string text = "version ";
    text.append(version);
    text.append(" build ");
    text.append(buildIdentifier(rawBuildId));
    text.append("\n");
    return text;
}

}  // namespace morva::cmd
