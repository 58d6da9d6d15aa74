// The reader takes every ECR message and every terminal answer. For any bytes, reading into each
// of the three records read from outside must:
// - not crash, hang or leak;
// - give the same record and result whatever the record held before;
// - agree with a plain reference reading of the same text (below), which walks a tree of the
//   document that keeps every member: the same fields, and a failure exactly when the
//   reference finds a member of the wrong type; malformed text fails and fills nothing;
// - describe a failure in one short line of valid UTF-8 without control bytes (it is logged);
// - round-trip: the record read, encoded and read again, is the same record.

#include "bridge/records/encode.hpp"
#include "bridge/records/lone_surrogates.hpp"
#include "bridge/records/read.hpp"
#include "bridge/records/records.hpp"
#include "fuzz_support.hpp"
#include "json_tree.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

using fuzz::JsonNode;
using morva::records::commonResponse;
using morva::records::jsonEntity;
using morva::records::jsonEntityCustom;

// The longest failure text worth a log line; previews of values are cut well below this.
constexpr std::size_t longestFailure = 512;

// checkRecord finds same, describe, fillWithLeftovers, toRecord and fieldsFor by overload, so a
// further record type needs one of each. A member left out of same goes unchecked in every
// comparison of records there.
bool same(const jsonEntity& a, const jsonEntity& b) {
    return a.Method == b.Method && a.Step == b.Step && a.Params == b.Params;
}
bool same(const jsonEntityCustom& a, const jsonEntityCustom& b) {
    return a.Method == b.Method && a.Data == b.Data;
}
bool same(const commonResponse& a, const commonResponse& b) {
    return a.Method == b.Method && a.Step == b.Step && a.Params == b.Params && a.Error == b.Error &&
           a.ErrorDescription == b.ErrorDescription;
}

std::string describe(const jsonEntity& r) {
    std::string out = "method " + fuzz::printable(r.Method) + " step " + std::to_string(r.Step);
    for (const auto& [k, v] : r.Params) {
        out += " " + fuzz::printable(k) + "=" + fuzz::printable(v);
    }
    return out;
}
std::string describe(const jsonEntityCustom& r) {
    return "method " + fuzz::printable(r.Method) + " data " + fuzz::printable(r.Data);
}
std::string describe(const commonResponse& r) {
    std::string out = describe(jsonEntity{r.Method, r.Step, r.Params});
    out += r.Error ? " error true " : " error false ";
    return out + fuzz::printable(r.ErrorDescription);
}

// What a record holds before a reading that must replace all of it.
void fillWithLeftovers(jsonEntity& r) {
    // No value here is empty, zero or false, so a member that the reader fails to reset shows up
    // as a difference from the record read fresh.
    r = {"left", 7, {{"left", "over"}}};
}
void fillWithLeftovers(jsonEntityCustom& r) {
    r = {"left", "over"};
}
void fillWithLeftovers(commonResponse& r) {
    r = {"left", 7, {{"left", "over"}}, true, "over"};
}

// The reference reading: the rules in their plainest form, over the whole tree.
enum class FieldType { text, step, flag, map };
// The key is both the name looked for in the document and the name under which a text is stored in
// Values, so toRecord must ask for exactly this spelling.
struct RefField {
    std::string_view key;
    FieldType type;
};

constexpr RefField entityFields[] = {
    {"method", FieldType::text}, {"step", FieldType::step}, {"params", FieldType::map}};
constexpr RefField customFields[] = {{"method", FieldType::text}, {"data", FieldType::text}};
constexpr RefField responseFields[] = {{"method", FieldType::text},
                                       {"step", FieldType::step},
                                       {"params", FieldType::map},
                                       {"error", FieldType::flag},
                                       {"errorDescription", FieldType::text}};

struct Values {
    // Keyed by RefField::key, a view of a string literal, so the keys outlive the tree. A text the
    // document never gave has no entry and becomes an empty string in toRecord.
    std::map<std::string_view, std::string> texts;
    std::int32_t step = 0;
    bool flag = false;
    morva::records::ParamMap params;
};

// The unused tag argument selects the overload, since functions cannot differ by return type
// alone.
jsonEntity toRecord(const Values& v, std::type_identity<jsonEntity>) {
    return {v.texts.contains("method") ? v.texts.at("method") : "", v.step, v.params};
}
jsonEntityCustom toRecord(const Values& v, std::type_identity<jsonEntityCustom>) {
    auto text = [&](std::string_view k) { return v.texts.contains(k) ? v.texts.at(k) : ""; };
    return {text("method"), text("data")};
}
commonResponse toRecord(const Values& v, std::type_identity<commonResponse>) {
    auto text = [&](std::string_view k) { return v.texts.contains(k) ? v.texts.at(k) : ""; };
    return {text("method"), v.step, v.params, v.flag, text("errorDescription")};
}

std::span<const RefField> fieldsFor(std::type_identity<jsonEntity>) {
    return entityFields;
}
std::span<const RefField> fieldsFor(std::type_identity<jsonEntityCustom>) {
    return customFields;
}
std::span<const RefField> fieldsFor(std::type_identity<commonResponse>) {
    return responseFields;
}

// Folds only A to Z, by adding 32: 'M' (77) becomes 'm' (109). Bytes outside ASCII must match
// exactly.
bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// An exact match anywhere in the table goes before one that ignores case, hence two passes:
// "errorDescription" is found by the first, "ERRORDESCRIPTION" by the second. A null result means
// the member is unknown, and referenceRead skips it.
const RefField* fieldFor(std::string_view key, std::span<const RefField> fields) {
    for (const RefField& f : fields) {
        if (f.key == key) {
            return &f;
        }
    }
    for (const RefField& f : fields) {
        if (sameIgnoringAsciiCase(f.key, key)) {
            return &f;
        }
    }
    return nullptr;
}

struct ReferenceReading {
    Values values;
    bool failed = false;
};

// Keeps going after a wrong member, so a failed reading still carries the other values. For
// {"step":5,"step":"x"} it gives step 5 and failed; for {"step":5,"STEP":6} the later member wins
// and step is 6.
ReferenceReading referenceRead(const JsonNode& root, std::span<const RefField> fields) {
    ReferenceReading reading;
    // A document that is just null reads as an empty record without failure; any other root that
    // is not an object fails.
    if (root.kind == JsonNode::Kind::null) {
        return reading;
    }
    if (root.kind != JsonNode::Kind::object) {
        reading.failed = true;
        return reading;
    }
    Values& values = reading.values;
    for (const auto& [key, value] : root.members) {
        const RefField* field = fieldFor(key, fields);
        if (field == nullptr) {
            continue;
        }
        // Null in a known member is no failure. It leaves a text, step or flag as an earlier
        // duplicate set it, so {"step":5,"step":null} gives 5, but it empties the map, dropping
        // the entries of an earlier params.
        if (value.kind == JsonNode::Kind::null) {
            if (field->type == FieldType::map) {
                values.params.clear();
            }
            continue;
        }
        bool fits = false;
        switch (field->type) {
            case FieldType::text:
                fits = value.kind == JsonNode::Kind::string;
                if (fits) {
                    // Stored under the table's key, not the document's spelling, so "METHOD" and
                    // "method" overwrite one entry.
                    values.texts[field->key] = fuzz::withReplacements(value.text);
                }
                break;
            case FieldType::step:
                // The range check comes before the narrowing cast: 2147483647 fits, while
                // 2147483648 fails and leaves the step as it was.
                fits = value.kind == JsonNode::Kind::int64 &&
                       value.int64 >= std::numeric_limits<std::int32_t>::min() &&
                       value.int64 <= std::numeric_limits<std::int32_t>::max();
                if (fits) {
                    values.step = static_cast<std::int32_t>(value.int64);
                }
                break;
            case FieldType::flag:
                fits = value.kind == JsonNode::Kind::boolean;
                if (fits) {
                    values.flag = value.boolean;
                }
                break;
            case FieldType::map:
                fits = value.kind == JsonNode::Kind::object;
                if (fits) {
                    // Entries are added to what the map holds, so a second params object merges
                    // with the first: {"a":"1"} and then {"b":"2"} leave both. An entry that is
                    // not a string, null included, fails the reading, but the entries around it
                    // stay.
                    for (const auto& [name, text] : value.members) {
                        if (text.kind == JsonNode::Kind::string) {
                            values.params[fuzz::withReplacements(name)] =
                                fuzz::withReplacements(text.text);
                        } else {
                            reading.failed = true;
                        }
                    }
                }
                break;
        }
        if (!fits) {
            reading.failed = true;
        }
    }
    return reading;
}

void checkFailureText(const morva::records::ReadFailure& failure, std::string_view input) {
    const std::string& text = failure.text;
    auto detail = [&] {
        return "failure " + fuzz::printable(text) + "\n  input " + fuzz::printable(input);
    };
    // Malformed text and a member of the wrong type both come back as a ReadFailure, and
    // checkRecord tells them apart by the first prefix alone, so a change in the reader's wording
    // must be made here and there too.
    fuzz::require(text.starts_with("invalid JSON: ") || text.starts_with("cannot read "),
                  "a failure is either malformed text or a value that cannot be read", detail);
    fuzz::require(fuzz::isValidUtf8(text), "a failure text is valid UTF-8", detail);
    fuzz::require(!fuzz::hasControlByte(text), "a failure text holds no control byte", detail);
    fuzz::require(text.size() <= longestFailure, "a failure text stays short", detail);
}

// Reads the input into a fresh and a filled record, sets the fresh one against the reference, then
// encodes it and reads it back. The round trip runs even after a failed reading, because a partly
// filled record must survive encoding as well.
template <class Record>
void checkRecord(std::string_view input, const std::optional<JsonNode>& tree) {
    Record fresh;
    std::optional<morva::records::ReadFailure> failure = morva::records::read(input, fresh);
    auto detail = [&] {
        return "input " + fuzz::printable(input) +
               (failure ? "\n  failure " + fuzz::printable(failure->text) : "") + "\n  read " +
               describe(fresh);
    };

    Record reused;
    fillWithLeftovers(reused);
    std::optional<morva::records::ReadFailure> again = morva::records::read(input, reused);
    fuzz::require(same(fresh, reused) && failure.has_value() == again.has_value() &&
                      (!failure || failure->text == again->text),
                  "a reading does not depend on what the record held", detail);

    if (failure) {
        checkFailureText(*failure, input);
    }
    bool malformed = failure && failure->text.starts_with("invalid JSON: ");
    fuzz::require(malformed == !tree.has_value(),
                  "the reader rejects as malformed exactly what is not one JSON value", detail);
    if (malformed) {
        fuzz::require(same(fresh, Record{}), "malformed text fills nothing", detail);
    } else {
        ReferenceReading reference = referenceRead(*tree, fieldsFor(std::type_identity<Record>{}));
        Record expected = toRecord(reference.values, std::type_identity<Record>{});
        auto compared = [&] {
            return detail() + "\n  reference " + describe(expected) +
                   (reference.failed ? " (fails)" : "");
        };
        // The values are compared also when the reading failed, so the reader must keep filling
        // after a wrong member just as referenceRead does.
        fuzz::require(same(fresh, expected), "the reader fills what the reference reading does",
                      compared);
        fuzz::require(failure.has_value() == reference.failed,
                      "the reader fails exactly when a member has the wrong type", compared);
    }

    // Whatever was read is valid UTF-8 text, so it survives the encoder unchanged.
    std::string encoded = morva::records::encode(fresh);
    Record back;
    std::optional<morva::records::ReadFailure> backFailure = morva::records::read(encoded, back);
    auto roundTrip = [&] {
        return detail() + "\n  encoded " + fuzz::printable(encoded) + "\n  read back " +
               describe(back) + (backFailure ? "\n  " + backFailure->text : "");
    };
    fuzz::require(!backFailure, "an encoded record reads without failure", roundTrip);
    fuzz::require(same(fresh, back), "an encoded record reads back as itself", roundTrip);
    // Compares bytes where the check before compares members, so a difference in order or escaping
    // between two encodings of equal records shows up here.
    fuzz::require(morva::records::encode(back) == encoded, "encoding is stable over a round trip",
                  roundTrip);
    if constexpr (std::is_same_v<Record, jsonEntity>) {
        Record html;
        std::string preserving = morva::records::encodeHtmlPreserving(fresh);
        // An empty optional means success, hence the negation. The read must come first in the
        // expression, since it fills html for the comparison.
        fuzz::require(!morva::records::read(preserving, html) && same(fresh, html),
                      "an HTML-preserving document reads back as its record",
                      [&] { return detail() + "\n  encoded " + fuzz::printable(preserving); });
    }
}

}  // namespace

// Parses the reference tree once for all three records, since it does not depend on the record.
// The view carries the size, so zero bytes in the input are part of the text, and an empty input
// is checked too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The reader's options: nesting up to 200, invalid UTF-8 passed on to be replaced, and an
    // unpaired surrogate escape read as U+FFFD.
    boost::json::parse_options options;
    options.max_depth = 200;
    options.allow_invalid_utf8 = true;
    // Only the tree's text has its lone surrogates replaced beforehand; checkRecord hands the
    // reader the raw input, so the reader has to come to the same result by itself.
    std::optional<JsonNode> tree =
        fuzz::parseTree(morva::records::replaceLoneSurrogates(input), options);
    checkRecord<jsonEntity>(input, tree);
    checkRecord<jsonEntityCustom>(input, tree);
    checkRecord<commonResponse>(input, tree);
    return 0;
}
