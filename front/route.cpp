#include "front/route.hpp"

namespace morva::front {

std::string_view requestPath(std::string_view target) {
    if (!target.empty() && target.front() != '/') {
        // Absolute form: skip the scheme and the authority.
        auto scheme = target.find("://");
        if (scheme != std::string_view::npos) {
            auto pathStart = target.find_first_of("/?", scheme + 3);
            target = pathStart == std::string_view::npos ? std::string_view("/")
                                                         : target.substr(pathStart);
        }
    }
    return target.substr(0, target.find('?'));
}

}  // namespace morva::front
