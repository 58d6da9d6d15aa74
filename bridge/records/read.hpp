#pragma once
// Reading JSON text into a record.
//
// One JSON value, optionally surrounded by whitespace; a top-level null fills nothing; any
// other non-object value fails. Keys match their field exactly first, else ignoring ASCII
// case; unknown keys are ignored; a null member leaves a field unchanged (and removes the
// params map); a later duplicate wins; types are strict ("step" an integer literal without
// fraction or exponent within int32); invalid UTF-8 becomes U+FFFD. The record starts fresh.

#include "bridge/records/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace records {

// A failed reading: a short English text naming the offending value. The fields read before
// the failure stay filled, but callers treat the record as unusable.
struct ReadFailure {
    std::string text;
};

// Each returns nothing on success.
std::optional<ReadFailure> read(std::string_view text, jsonEntity& out);
std::optional<ReadFailure> read(std::string_view text, jsonEntityCustom& out);
std::optional<ReadFailure> read(std::string_view text, commonResponse& out);

}  // namespace records
