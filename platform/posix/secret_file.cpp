#include "platform/secret_file.hpp"

#include <sys/stat.h>

namespace morva::platform {

std::optional<std::string> secretFileExposure(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;  // reading it will say why
    }
    if ((info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        return "other users can read it (make it mode 0600, or 0640 with the service's group)";
    }
    return std::nullopt;
}

}  // namespace morva::platform
