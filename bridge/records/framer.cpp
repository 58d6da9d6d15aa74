#include "bridge/records/framer.hpp"

namespace records {

std::optional<std::string> Framer::nextFrame() {
    auto end = pending_.find('\0', start_);
    if (end == std::string::npos) {
        // Keep only the unfinished tail, so the buffer does not grow with delivered messages.
        if (start_ != 0) {
            pending_.erase(0, start_);
            start_ = 0;
        }
        return std::nullopt;
    }
    std::string message = pending_.substr(start_, end + 1 - start_);
    start_ = end + 1;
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

}  // namespace records
