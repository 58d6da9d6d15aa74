#pragma once
// The access key of the ECR port (-key-file): read at start-up, read again when the file
// changes, compared in constant time. The key itself never leaves this object and the check
// that uses it: no log line, trace or status names it.

#include "front/key_text.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morva::front {

// Whether a presented key equals the key, in a time that depends only on their lengths and
// not on where they first differ.
bool sameSecret(std::string_view key, std::string_view presented);

// keyFromText of a file other users cannot read; the problem names the file.
KeyRead readKeyFile(const std::filesystem::path& path);

class AccessKey {
  public:
    // Reads the file; nothing and the problem's text (naming the file) when it will not do.
    static std::optional<AccessKey> load(const std::filesystem::path& path, std::string& problem);

    // The key new connections are judged by. Looks at the file first: when it has changed
    // and reads well, its key from now on; when it reads badly, one log line and the key
    // before stays.
    const std::string& current();

  private:
    struct Stamp {
        std::filesystem::file_time_type written{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> stampOf(const std::filesystem::path& path);

    std::filesystem::path path_;
    std::string key_;
    std::optional<Stamp> stamp_;
};

}  // namespace morva::front
