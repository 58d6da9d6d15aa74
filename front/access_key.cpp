#include "front/access_key.hpp"

#include "bridge/diag/log.hpp"
#include "platform/secret_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace morva::front {

namespace {

std::string named(const std::filesystem::path& path, const std::string& problem) {
    return "key file " + path.string() + ": " + problem;
}

}  // namespace

bool sameSecret(std::string_view key, std::string_view presented) {
    // Every byte of the longer one is looked at whatever the others hold.
    const std::size_t n = std::max(key.size(), presented.size());
    unsigned difference = key.size() == presented.size() ? 0U : 1U;
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(i < key.size() ? key[i] : 0);
        const auto b = static_cast<unsigned char>(i < presented.size() ? presented[i] : 0);
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

KeyRead readKeyFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        return {{}, named(path, exists ? "cannot be read" : "does not exist")};
    }
    if (auto exposure = platform::secretFileExposure(path)) {
        return {{}, named(path, *exposure)};
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return {{}, named(path, "cannot be read")};
    }
    auto read = keyFromText(text);
    if (!read.problem.empty()) {
        read.problem = named(path, read.problem);
    }
    return read;
}

std::optional<AccessKey::Stamp> AccessKey::stampOf(const std::filesystem::path& path) {
    std::error_code ec;
    Stamp stamp;
    stamp.written = std::filesystem::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    stamp.size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return stamp;
}

std::optional<AccessKey> AccessKey::load(const std::filesystem::path& path, std::string& problem) {
    AccessKey key;
    key.path_ = path;
    key.stamp_ = stampOf(path);
    auto read = readKeyFile(path);
    if (!read.problem.empty()) {
        problem = read.problem;
        return std::nullopt;
    }
    key.key_ = std::move(read.key);
    return key;
}

const std::string& AccessKey::current() {
    auto stamp = stampOf(path_);
    if (stamp == stamp_) {
        return key_;
    }
    stamp_ = stamp;
    auto read = readKeyFile(path_);
    if (!read.problem.empty()) {
        diag::log(read.problem + "; the key read before stays in use");
        return key_;
    }
    if (read.key != key_) {
        diag::log("key file " + path_.string() + ": read again; new connections need its key");
        key_ = std::move(read.key);
    }
    return key_;
}

}  // namespace morva::front
