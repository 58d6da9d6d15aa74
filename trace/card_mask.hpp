#pragma once
// Card data in a traced message, made safe to show: card numbers keep their first six and
// last four digits, track data and hashes are replaced by their length. Works on bytes, so
// it also masks messages that are not JSON, are cut short, or hold JSON inside a string.

#include <string>
#include <string_view>

namespace morva::trace {

// A run of 13 to 19 digits, the groups optionally joined by one space or one dash each, that
// passes the Luhn check: every digit but the first six and the last four becomes '*'.
// Separators stay. Where a run of groups is longer, the longest such number in it is masked.
std::string maskCardNumbers(std::string_view text);

// The string value of every member named track1, track2, track3 or hash (letter case
// ignored), at any depth of JSON held in JSON strings, becomes "<masked N bytes>" with N
// the length of the value once decoded. A value cut short is masked to the end.
std::string maskSecretMembers(std::string_view text);

// Both of the above: the members first, then the card numbers.
std::string maskCardData(std::string_view text);

// Luhn's check over a string of ASCII digits.
bool passesLuhn(std::string_view digits);

}  // namespace morva::trace
