#include "platform/secret_file.hpp"

namespace morva::platform {

std::optional<std::string> secretFileExposure(const std::filesystem::path&) {
    return std::nullopt;
}

}  // namespace morva::platform
