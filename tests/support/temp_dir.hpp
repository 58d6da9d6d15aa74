#pragma once
// A fresh directory for one test, removed with everything in it when the object goes.
// Use it as a member of a test fixture, or on the stack of a single test.

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "morva-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // The whole content of a file in the directory ("" when it does not exist).
    std::string read(std::string_view name) const;
    void write(std::string_view name, std::string_view content) const;

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport
