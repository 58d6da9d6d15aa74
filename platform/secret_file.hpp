#pragma once
// Whether a file meant to hold a secret is kept from other users.

#include <boost/system/error_code.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morva::platform {

// Why the file is open to others, or nothing. On POSIX: readable or writable by users other
// than its owner and group. On Windows the file's ACL is the installer's business (it writes
// the file for Administrators and SYSTEM only): nothing.
std::optional<std::string> secretFileExposure(const std::filesystem::path& path);

// Writes `content` as the whole of a new file that only its owner (POSIX: mode 0600) or only
// SYSTEM and the Administrators (Windows) may read; a file there before is replaced, its
// folder made when missing (on Windows for the same two only).
boost::system::error_code writeSecretFile(const std::filesystem::path& path,
                                          std::string_view content);

}  // namespace morva::platform
