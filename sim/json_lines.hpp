#pragma once
// Line numbers in a JSON text, for messages that point a person at the place to mend.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace morva::sim {

// The line (from 1) holding the byte at `offset` of any text.
std::size_t lineAtOffset(std::string_view text, std::size_t offset);

class JsonLines {
  public:
    // `text` must be one JSON document that Boost.JSON has accepted; it must outlive this.
    explicit JsonLines(std::string_view text);

    // The line (from 1) holding the byte at `offset`.
    std::size_t lineAt(std::size_t offset) const;
    // The line where the member or array element named by a JSON pointer ("/a/0/b") begins:
    // its name for a member, its first byte for an element; the first line for "".
    std::size_t lineOf(const std::string& pointer) const;

    // "/" and "~" in a member name, escaped as a JSON pointer needs them.
    static std::string pointerPart(std::string_view name);

  private:
    void skipBlanks();
    std::string readString();
    void readValue(const std::string& pointer);

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<std::size_t> lineStarts_;
    std::map<std::string, std::size_t> lines_;
};

}  // namespace morva::sim
