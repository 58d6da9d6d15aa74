#pragma once
// Reading JSON text into a record.
//
// One JSON value, optionally surrounded by whitespace; a top-level null fills nothing; any
// other non-object value fails. Keys match their field exactly first, else ignoring ASCII
// case; unknown keys are ignored; a null member leaves a field unchanged (and removes the
// params map); a later duplicate wins; types are strict ("step" an integer literal without
// fraction or exponent within int32); invalid UTF-8 becomes U+FFFD. The record starts fresh.
//
// Details that follow from these rules:
// - Each member is matched on its own, so "method" and "Method" in one object are duplicates
//   of one field and the later of the two wins, whichever is the exact one.
// - A second "params" object adds its members to the map read so far (a null between them
//   removes the map first); within the map, too, a later duplicate name wins.
// - Every parameter value must be a string: a null one fails like a number does.
// - Malformed text fills nothing. A member of the wrong type fails the reading, but the
//   reading goes on, so the other members, before and after it, are still filled; the
//   failure names the first such member.
// - An escaped UTF-16 surrogate without its partner reads as U+FFFD.
// - Containers may nest 200 levels deep, in unknown members too; deeper text fails.

#include "bridge/records/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace morva::records {

// A failed reading: a short English text naming the offending value or, for malformed text,
// the fault and its byte offset. Callers treat the record as unusable.
struct ReadFailure {
    std::string text;
};

// Each returns nothing on success.
std::optional<ReadFailure> read(std::string_view text, jsonEntity& out);
std::optional<ReadFailure> read(std::string_view text, jsonEntityCustom& out);
std::optional<ReadFailure> read(std::string_view text, commonResponse& out);

}  // namespace morva::records
