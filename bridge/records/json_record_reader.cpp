#include "bridge/records/json_record_reader.hpp"

#include "bridge/records/encode.hpp"
#include "bridge/records/utf8.hpp"
#include "util/ascii.hpp"

#include <limits>

namespace morva::records {

namespace {

// Values named in a failure text are cut to this many bytes.
constexpr std::size_t previewLimit = 32;
// Longer keys cannot name a field, so only this much of them is kept.
constexpr std::size_t fieldKeyLimit = 64;

const char* expectedFor(const Field& field) {
    switch (field.target.index()) {
        case 0:
            return "string expected";
        case 1:
            return "integer expected";
        case 2:
            return "boolean expected";
        default:
            return "object expected";
    }
}

// A quoted, possibly shortened, form of text that is safe to put in a log line.
std::string quotedPreview(std::string_view text, bool truncated) {
    std::string valid;
    appendValidUtf8(valid, text.substr(0, previewLimit + 4));
    if (valid.size() > previewLimit) {
        std::size_t cut = previewLimit;
        while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) {
            --cut;  // do not split a character
        }
        valid.resize(cut);
        truncated = true;
    }
    std::string out;
    appendQuoted(out, valid, Escaping::htmlPreserving);
    if (truncated) {
        out.append("...");
    }
    return out;
}

std::string numberPreview(std::string_view literal, bool truncated) {
    std::string out = "number ";
    out.append(literal.substr(0, previewLimit));
    if (truncated || literal.size() > previewLimit) {
        out.append("...");
    }
    return out;
}

bool hasFractionOrExponent(std::string_view literal) {
    return literal.find_first_of(".eE") != std::string_view::npos;
}

}  // namespace

JsonRecordReader::Slot JsonRecordReader::slot() const {
    if (skipDepth_ != 0 && depth_ >= skipDepth_) {
        return Slot::skipped;
    }
    if (depth_ == 0) {
        return Slot::document;
    }
    if (depth_ == 1 && recordOpen_) {
        return Slot::member;
    }
    if (depth_ == 2 && paramsOpen_) {
        return Slot::parameter;
    }
    return Slot::skipped;
}

JsonRecordReader::Keep JsonRecordReader::keepValue() const {
    switch (slot()) {
        case Slot::document:
            return Keep::preview;
        case Slot::member:
            if (field_ == nullptr) {
                return Keep::nothing;
            }
            return std::holds_alternative<std::string*>(field_->target) ? Keep::everything
                                                                        : Keep::preview;
        case Slot::parameter:
            return Keep::everything;
        case Slot::skipped:
            break;
    }
    return Keep::nothing;
}

void JsonRecordReader::gather(std::string& into, std::string_view part, Keep keep) {
    if (keep == Keep::everything) {
        into.append(part);
    } else if (keep == Keep::preview) {
        // Enough to name the value and to see a split character whole.
        constexpr std::size_t limit = fieldKeyLimit + 8;
        std::size_t room = into.size() < limit ? limit - into.size() : 0;
        if (part.size() > room) {
            valueTruncated_ = true;
        }
        into.append(part.substr(0, room));
    }
}

void JsonRecordReader::fail(std::string_view value, std::string_view expected) {
    if (failure_) {
        return;
    }
    std::string text = "cannot read ";
    text.append(value);
    switch (slot()) {
        case Slot::document:
            text.append(" into a record");
            break;
        case Slot::member:
            text.append(" into field \"");
            text.append(field_->key);
            text.push_back('"');
            break;
        case Slot::parameter:
            text.append(" into parameter ");
            text.append(quotedPreview(paramKey_, false));
            break;
        case Slot::skipped:
            break;
    }
    text.append(" (");
    text.append(expected);
    text.push_back(')');
    failure_ = ReadFailure{std::move(text)};
}

template <class T>
T* JsonRecordReader::scalarField(std::string_view named) {
    switch (slot()) {
        case Slot::document:
            fail(named, "object or null expected");
            break;
        case Slot::member:
            if (field_ == nullptr) {
                break;
            }
            if (auto* target = std::get_if<T*>(&field_->target)) {
                return *target;
            }
            fail(named, expectedFor(*field_));
            break;
        case Slot::parameter:
            fail(named, "string expected");
            break;
        case Slot::skipped:
            break;
    }
    return nullptr;
}

void JsonRecordReader::beginContainer(bool isObject) {
    const char* kind = isObject ? "object" : "array";
    switch (slot()) {
        case Slot::document:
            if (isObject) {
                recordOpen_ = true;
            } else {
                fail(kind, "object or null expected");
                skipDepth_ = depth_ + 1;
            }
            break;
        case Slot::member:
            if (field_ == nullptr) {
                skipDepth_ = depth_ + 1;
            } else if (isObject && std::holds_alternative<ParamMap*>(field_->target)) {
                // A repeated params object adds to the map read so far.
                paramsOpen_ = true;
            } else {
                fail(kind, expectedFor(*field_));
                skipDepth_ = depth_ + 1;
            }
            break;
        case Slot::parameter:
            fail(kind, "string expected");
            skipDepth_ = depth_ + 1;
            break;
        case Slot::skipped:
            break;
    }
    ++depth_;
}

void JsonRecordReader::endContainer() {
    --depth_;
    if (skipDepth_ != 0 && depth_ < skipDepth_) {
        skipDepth_ = 0;
    }
    if (paramsOpen_ && depth_ == 1) {
        paramsOpen_ = false;
    }
}

bool JsonRecordReader::on_array_begin(error_code&) {
    beginContainer(false);
    return true;
}

bool JsonRecordReader::on_array_end(std::size_t, error_code&) {
    endContainer();
    return true;
}

bool JsonRecordReader::on_object_begin(error_code&) {
    beginContainer(true);
    return true;
}

bool JsonRecordReader::on_object_end(std::size_t, error_code&) {
    endContainer();
    return true;
}

bool JsonRecordReader::on_key_part(string_view s, std::size_t, error_code&) {
    Slot where = slot();
    if (where == Slot::parameter) {
        key_.append(s.data(), s.size());
    } else if (where == Slot::member && !keyTruncated_) {
        if (key_.size() + s.size() > fieldKeyLimit) {
            keyTruncated_ = true;
        } else {
            key_.append(s.data(), s.size());
        }
    }
    return true;
}

bool JsonRecordReader::on_key(string_view s, std::size_t n, error_code& ec) {
    on_key_part(s, n, ec);
    Slot where = slot();
    if (where == Slot::parameter) {
        paramKey_.clear();
        appendValidUtf8(paramKey_, key_);
    } else if (where == Slot::member) {
        // Each member is matched on its own: its exact key first, else ignoring ASCII case.
        // Two members that fill one field are duplicates, and the later one wins.
        field_ = nullptr;
        if (!keyTruncated_) {
            for (const Field& field : fields_) {
                if (field.key == key_) {
                    field_ = &field;
                    break;
                }
            }
            for (std::size_t i = 0; field_ == nullptr && i < fields_.size(); ++i) {
                if (util::equalsIgnoringAsciiCase(fields_[i].key, key_)) {
                    field_ = &fields_[i];
                }
            }
        }
    }
    key_.clear();
    keyTruncated_ = false;
    return true;
}

bool JsonRecordReader::on_string_part(string_view s, std::size_t, error_code&) {
    gather(value_, {s.data(), s.size()}, keepValue());
    return true;
}

bool JsonRecordReader::on_string(string_view s, std::size_t, error_code&) {
    gather(value_, {s.data(), s.size()}, keepValue());
    readText(value_);
    value_.clear();
    valueTruncated_ = false;
    return true;
}

void JsonRecordReader::readText(std::string_view raw) {
    switch (slot()) {
        case Slot::document:
            fail("string " + quotedPreview(raw, valueTruncated_), "object or null expected");
            break;
        case Slot::member:
            if (field_ == nullptr) {
                break;
            }
            if (auto* text = std::get_if<std::string*>(&field_->target)) {
                (*text)->clear();
                appendValidUtf8(**text, raw);
            } else {
                fail("string " + quotedPreview(raw, valueTruncated_), expectedFor(*field_));
            }
            break;
        case Slot::parameter: {
            std::string valid;
            appendValidUtf8(valid, raw);
            (*std::get<ParamMap*>(field_->target))[paramKey_] = std::move(valid);
            break;
        }
        case Slot::skipped:
            break;
    }
}

bool JsonRecordReader::on_number_part(string_view s, error_code&) {
    Keep keep = keepValue();
    gather(value_, {s.data(), s.size()}, keep == Keep::nothing ? keep : Keep::preview);
    if (keep != Keep::nothing && hasFractionOrExponent({s.data(), s.size()})) {
        numberFractional_ = true;
    }
    return true;
}

bool JsonRecordReader::on_int64(std::int64_t i, string_view s, error_code& ec) {
    on_number_part(s, ec);
    bool fits = i >= std::numeric_limits<std::int32_t>::min() &&
                i <= std::numeric_limits<std::int32_t>::max();
    readNumber(value_, true, fits, i);
    return true;
}

bool JsonRecordReader::on_uint64(std::uint64_t, string_view s, error_code& ec) {
    on_number_part(s, ec);
    readNumber(value_, true, false, 0);
    return true;
}

bool JsonRecordReader::on_double(double, string_view s, error_code& ec) {
    on_number_part(s, ec);
    // An integer literal beyond 64 bits arrives here too.
    readNumber(value_, !numberFractional_, false, 0);
    return true;
}

void JsonRecordReader::readNumber(std::string_view literal, bool integral, bool fitsInt32,
                                  std::int64_t value) {
    std::string named = numberPreview(literal, valueTruncated_);
    if (std::int32_t* step = scalarField<std::int32_t>(named)) {
        if (!integral) {
            fail(named, "integer expected");
        } else if (!fitsInt32) {
            fail(named, "32-bit integer expected");
        } else {
            *step = static_cast<std::int32_t>(value);
        }
    }
    value_.clear();
    valueTruncated_ = false;
    numberFractional_ = false;
}

bool JsonRecordReader::on_bool(bool b, error_code&) {
    if (bool* flag = scalarField<bool>(b ? "boolean true" : "boolean false")) {
        *flag = b;
    }
    return true;
}

bool JsonRecordReader::on_null(error_code&) {
    switch (slot()) {
        case Slot::document:
            break;  // a null document fills nothing
        case Slot::member:
            // A null member leaves a field as it is, but removes the map.
            if (field_ != nullptr) {
                if (auto* params = std::get_if<ParamMap*>(&field_->target)) {
                    (*params)->clear();
                }
            }
            break;
        case Slot::parameter:
            fail("null", "string expected");
            break;
        case Slot::skipped:
            break;
    }
    return true;
}

}  // namespace morva::records
