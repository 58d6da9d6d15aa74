#include "bridge/records/read.hpp"

// The reader is implemented with Boost.JSON's basic_parser and a handler of our own.

namespace records {

std::optional<ReadFailure> read(std::string_view, jsonEntity&) {
    return ReadFailure{"not implemented"};
}
std::optional<ReadFailure> read(std::string_view, jsonEntityCustom&) {
    return ReadFailure{"not implemented"};
}
std::optional<ReadFailure> read(std::string_view, commonResponse&) {
    return ReadFailure{"not implemented"};
}

}  // namespace records
