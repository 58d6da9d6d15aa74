#pragma once
// Appending to a file that only the bridge's user may read.

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

namespace morva::platform {

// One open, one write per record, one close: records of concurrent writers never interleave
// because each record reaches the file in a single append.
class AppendFile {
  public:
    AppendFile() = default;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Opens for appending, creating the file if missing. path is UTF-8. On POSIX a new file gets
    // mode 0600 (the trace holds card data); on Windows the default ACL applies.
    boost::system::error_code open(const std::string& path);
    // Writes all of data in one call.
    boost::system::error_code write(std::string_view data);
    boost::system::error_code close();
    bool isOpen() const { return handle_ != invalid; }

  private:
    static constexpr long long invalid = -1;
    long long handle_ = invalid;
};

}  // namespace morva::platform
