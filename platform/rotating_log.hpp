#pragma once
// A log file that never grows past a size: when a line would take it past the cap, the
// older files move up one place ("name.log" to "name.1.log", "name.1.log" to "name.2.log"...),
// the oldest one goes, and a fresh "name.log" takes the line.

#include "platform/append_file.hpp"

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace morva::platform {

struct RotationLimits {
    // A file is rotated before a line would take it past this size; a longer line gets a
    // file of its own rather than being cut.
    std::uintmax_t maxBytes = 10 * 1024 * 1024;
    // How many files there are at most, the current one included.
    unsigned files = 5;
};

class RotatingLog {
  public:
    RotatingLog(std::filesystem::path path, RotationLimits limits);
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates the folder if it is missing and opens the current file for appending.
    boost::system::error_code open();
    // Appends one whole line (its line feed included), rotating first when it would not fit.
    // Safe to call from several threads; lines are never split between files.
    boost::system::error_code write(std::string_view line);

    // The file that holds the n-th older generation: "name.n.log" for "name.log"; n = 0 is
    // the current file.
    std::filesystem::path generation(unsigned n) const;

  private:
    boost::system::error_code openCurrent();
    // Closes the current file, moves every generation up one place and opens a fresh file.
    // A move that fails (a reader holding the file without sharing it) stops the moves there:
    // the lines go on into the current file rather than being lost.
    boost::system::error_code rotate();

    const std::filesystem::path path_;
    const RotationLimits limits_;
    std::mutex mutex_;
    AppendFile file_;
    std::uintmax_t size_ = 0;
    // The size past which the current file is rotated.
    std::uintmax_t cap_;
};

}  // namespace morva::platform
