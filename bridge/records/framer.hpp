#pragma once
// Cuts a terminal byte stream into messages at every 0x00.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morva::records {

class Framer {
  public:
    // The largest frame the ECR side may send; a terminal message longer than that is noise.
    static constexpr std::size_t defaultLimit = std::size_t{16} << 20;

    // Bytes gathered without a 0x00 beyond `limit` are dropped, and the bytes up to the next
    // 0x00 with them, so that a line that never sends one cannot grow the buffer for ever.
    explicit Framer(std::size_t limit = defaultLimit) : limit_(limit) {}

    // Adds bytes as they came from one read.
    void append(std::string_view bytes);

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
        skipping_ = false;
    }

    // How many over-long messages have been dropped so far; the caller compares it to tell
    // of each drop once.
    std::uint64_t dropped() const { return dropped_; }

  private:
    std::string pending_;
    std::size_t start_ = 0;     // where the first undelivered byte is
    std::size_t searched_ = 0;  // bytes before this hold no 0x00 past start_
    std::size_t limit_;
    bool skipping_ = false;  // an over-long message was dropped: wait for its 0x00
    std::uint64_t dropped_ = 0;
};

}  // namespace morva::records
