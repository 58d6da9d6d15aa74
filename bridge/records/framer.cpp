#include "bridge/records/framer.hpp"

#include <algorithm>

namespace morva::records {

std::optional<std::string> Framer::nextFrame() {
    // A long message arrives in many reads; each byte is searched only once.
    auto end = pending_.find('\0', std::max(start_, searched_));
    if (end == std::string::npos) {
        // Keep only the unfinished tail, so the buffer does not grow with delivered messages.
        if (start_ != 0) {
            pending_.erase(0, start_);
            start_ = 0;
        }
        searched_ = pending_.size();
        return std::nullopt;
    }
    std::string message = pending_.substr(start_, end + 1 - start_);
    start_ = end + 1;
    searched_ = start_;
    if (start_ == pending_.size()) {
        clear();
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
