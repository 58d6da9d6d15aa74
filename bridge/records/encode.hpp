#pragma once
// The compact encoding (every frame but "PrintHTML") and the HTML-preserving one.

#include "bridge/records/records.hpp"

#include <string>
#include <string_view>

namespace morva::records {

enum class Escaping {
    compact,        // "<", ">" and "&" as \u003c, \u003e, \u0026
    htmlPreserving  // "<", ">" and "&" as they are
};

// Appends text as a JSON string: quotes, backslash, \n \r \t, \u00xx for other control
// bytes, U+2028/U+2029 escaped, invalid UTF-8 bytes as \ufffd.
void appendQuoted(std::string& out, std::string_view text, Escaping escaping);

std::string encode(const jsonEntity& record);
std::string encode(const jsonEntityNoParams& record);
std::string encode(const jsonEntityCustom& record);
std::string encode(const commonResponse& record);

// The compact encoding with markup kept, followed by one line feed.
std::string encodeHtmlPreserving(const jsonEntity& record);

// A terminal frame: the document and one 0x00 byte.
std::string frame(std::string document);

}  // namespace morva::records
