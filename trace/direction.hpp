#pragma once
// Which way a traced message went. The trace does not say; the content and the record do:
// - a record that is complete and does not end in 0x00 is a terminal message as
//   morva-json-usb traces them (it writes frames with their 0x00, answers without);
// - a message that the bridge would write itself, byte for byte, for the request it reads
//   as (an admitted method, step 0, exactly the admitted parameters in the encoder's form)
//   went to the terminal;
// - a JSON object with an "error" or "errorDescription" member (the answer fields) came
//   from the terminal;
// - anything else ("CustomJSON" text, bytes that are not JSON) cannot be told.

#include <string_view>

namespace morva::trace {

enum class Direction { toTerminal, toEcr, unknown };

struct RecordShape {
    bool complete = true;      // the record was read to its end
    bool endsWithZero = true;  // its last byte is 0x00
};

Direction directionOf(std::string_view message, RecordShape record);

// "ECR->terminal", "terminal->ECR" or "?".
std::string_view directionText(Direction direction);

}  // namespace morva::trace
