#include "platform/rotating_log.hpp"

#include "util/std_error.hpp"
#include "util/utf8_path.hpp"

#include <string>
#include <system_error>

namespace morva::platform {

using util::fromStd;

RotatingLog::RotatingLog(std::filesystem::path path, RotationLimits limits)
    : path_(std::move(path)), limits_(limits), cap_(limits.maxBytes) {}

std::filesystem::path RotatingLog::generation(unsigned n) const {
    if (n == 0) {
        return path_;
    }
    std::filesystem::path name = path_.stem();
    name += "." + std::to_string(n);
    name += path_.extension();
    return path_.parent_path() / name;
}

boost::system::error_code RotatingLog::open() {
    std::lock_guard lock(mutex_);
    if (path_.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        if (ec) {
            return fromStd(ec);
        }
    }
    return openCurrent();
}

boost::system::error_code RotatingLog::openCurrent() {
    if (auto ec = file_.open(util::utf8Of(path_))) {
        return ec;
    }
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path_, sizeError);
    size_ = sizeError ? 0 : size;
    return {};
}

boost::system::error_code RotatingLog::rotate() {
    (void)file_.close();
    std::error_code ec;
    const unsigned files = limits_.files < 1 ? 1 : limits_.files;
    if (files == 1) {
        std::filesystem::remove(path_, ec);
    } else {
        std::filesystem::remove(generation(files - 1), ec);
        for (unsigned n = files - 1; n > 0 && !ec; --n) {
            const std::filesystem::path from = generation(n - 1);
            if (std::filesystem::exists(from, ec) && !ec) {
                std::filesystem::rename(from, generation(n), ec);
            }
        }
    }
    if (auto openError = openCurrent()) {
        return openError;
    }
    // Blocked: try again only after another full file's worth. Each attempt drops the oldest
    // file, as a rotation does, so the older files go no faster than they would anyway.
    cap_ = ec ? size_ + limits_.maxBytes : limits_.maxBytes;
    return {};
}

boost::system::error_code RotatingLog::write(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!file_.isOpen()) {
        if (auto ec = openCurrent()) {
            return ec;
        }
    }
    if (size_ > 0 && size_ + line.size() > cap_) {
        if (auto ec = rotate()) {
            return ec;
        }
    }
    if (auto ec = file_.write(line)) {
        return ec;
    }
    size_ += line.size();
    return {};
}

}  // namespace morva::platform
