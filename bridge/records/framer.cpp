#include "bridge/records/framer.hpp"

#include <algorithm>

namespace morva::records {

void Framer::append(std::string_view bytes) {
    if (skipping_) {
        // The rest of a dropped message: nothing of it is kept, up to and with its 0x00.
        const auto end = bytes.find('\0');
        if (end == std::string_view::npos) {
            return;
        }
        skipping_ = false;
        bytes.remove_prefix(end + 1);
    }
    pending_.append(bytes);
}

std::optional<std::string> Framer::nextFrame() {
    // A long message arrives in many reads; each byte is searched only once.
    auto end = pending_.find('\0', std::max(start_, searched_));
    if (end == std::string::npos) {
        // Keep only the unfinished tail, so the buffer does not grow with delivered messages.
        if (start_ != 0) {
            pending_.erase(0, start_);
            start_ = 0;
        }
        if (pending_.size() > limit_) {
            clear();
            skipping_ = true;
            ++dropped_;
            pending_.shrink_to_fit();
            return std::nullopt;
        }
        searched_ = pending_.size();
        return std::nullopt;
    }
    std::string message = pending_.substr(start_, end + 1 - start_);
    start_ = end + 1;
    searched_ = start_;
    if (start_ == pending_.size()) {
        pending_.clear();
        start_ = 0;
        searched_ = 0;
    }
    return message;
}

std::optional<std::string> Framer::next() {
    auto message = nextFrame();
    if (message) {
        message->pop_back();
    }
    return message;
}

}  // namespace morva::records
