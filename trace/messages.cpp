/*
 * Walks a record once, cutting out the stretches between 0x00 bytes and counting each 0x00 with
 * exactly one message.
 */
#include "trace/messages.hpp"

namespace morva::trace {

std::vector<Message> splitMessages(std::string_view record) {
    std::vector<Message> messages;
    std::size_t zeros = 0;  // not yet counted with a message
    std::size_t at = 0;
    while (at < record.size()) {
        if (record[at] == '\0') {
            ++zeros;
            ++at;
            continue;
        }
        std::size_t end = record.find('\0', at);
        end = end == std::string_view::npos ? record.size() : end;
        // The first 0x00 since the last message closes that message and the others lead the next:
        // a 00 00 b gives a one zero after and b one before. At least one was counted, since the
        // last message ended at a 0x00.
        if (!messages.empty()) {
            messages.back().zerosAfter = 1;
            --zeros;
        }
        messages.push_back({std::string(record.substr(at, end - at)), zeros, 0});
        zeros = 0;
        at = end;
    }
    if (messages.empty()) {
        messages.push_back({"", 0, zeros});
    } else {
        messages.back().zerosAfter += zeros;
    }
    return messages;
}

}  // namespace morva::trace
