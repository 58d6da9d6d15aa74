#pragma once
// Cuts a terminal byte stream into messages at every 0x00.

#include <optional>
#include <string>
#include <string_view>

namespace morva::records {

class Framer {
  public:
    // Adds bytes as they came from one read.
    void append(std::string_view bytes) { pending_.append(bytes); }

    // The next complete message without its 0x00 (possibly empty), or nothing while the
    // bytes gathered so far hold no 0x00.
    std::optional<std::string> next();

    // The next complete message with its 0x00, as the trace records it.
    std::optional<std::string> nextFrame();

    // Bytes gathered after the last complete message.
    std::size_t pendingSize() const { return pending_.size() - start_; }
    void clear() {
        pending_.clear();
        start_ = 0;
        searched_ = 0;
    }

  private:
    std::string pending_;
    std::size_t start_ = 0;     // where the first undelivered byte is
    std::size_t searched_ = 0;  // bytes before this hold no 0x00 past start_
};

}  // namespace morva::records
