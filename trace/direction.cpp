/*
 * Judges which way a message went by a fixed order of tests, where the first that holds decides.
 * The record's shape comes first and needs no parsing. Then the message is compared with what the
 * bridge itself would encode, and last it is parsed for answer fields.
 */
#include "trace/direction.hpp"

#include "bridge/process/admitted_frame.hpp"
#include "bridge/records/read.hpp"
#include "trace/json_text.hpp"

#include <string>

namespace morva::trace {

namespace {

bool isBridgeFrame(std::string_view message) {
    records::jsonEntity request;
    // A true result from read means the message could not be read as a request.
    if (records::read(message, request)) {
        return false;
    }
    auto frame = bridge::admittedFrame(request);
    // The frame is one byte longer than the message, whose closing 0x00 was cut off by the split.
    return frame && frame->size() == message.size() + 1 &&
           std::string_view(*frame).substr(0, message.size()) == message;
}

}  // namespace

Direction directionOf(std::string_view message, RecordShape record) {
    // A record cut short proves nothing by its last byte, as its 0x00 may be in the lost part.
    if (record.complete && !record.endsWithZero) {
        return Direction::toEcr;
    }
    if (isBridgeFrame(message)) {
        return Direction::toTerminal;
    }
    if (auto object = parseObject(message);
        object && (object->contains("error") || object->contains("errorDescription"))) {
        return Direction::toEcr;
    }
    return Direction::unknown;
}

std::string_view directionText(Direction direction) {
    switch (direction) {
        case Direction::toTerminal:
            return "ECR->terminal";
        case Direction::toEcr:
            return "terminal->ECR";
        case Direction::unknown:
            break;
    }
    return "?";
}

}  // namespace morva::trace
