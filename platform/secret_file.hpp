#pragma once
// Whether a file meant to hold a secret is kept from other users.

#include <filesystem>
#include <optional>
#include <string>

namespace morva::platform {

// Why the file is open to others, or nothing. On POSIX: readable or writable by users other
// than its owner and group. On Windows the file's ACL is the installer's business (it writes
// the file for Administrators and SYSTEM only): nothing.
std::optional<std::string> secretFileExposure(const std::filesystem::path& path);

}  // namespace morva::platform
