#pragma once
// The messages of one trace record. A record holds the bytes of one write or one read of the
// terminal link: a frame with its 0x00, a terminal message with or without it, or several
// messages one after another.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morva::trace {

struct Message {
    std::string bytes;            // between two 0x00 bytes, without them
    std::size_t zerosBefore = 0;  // 0x00 bytes of the record in front of it
    std::size_t zerosAfter = 0;   // 0x00 bytes after it up to the next message
};

// Cut at every 0x00. Empty pieces (the 0x00 in front of the probe's document, a lone 0x00)
// are not messages of their own: their 0x00 bytes are counted with the next message, or the
// last one, so that the messages with their zeros give back the whole record. A record with
// no bytes but 0x00, or none at all, is one empty message.
std::vector<Message> splitMessages(std::string_view record);

}  // namespace morva::trace
