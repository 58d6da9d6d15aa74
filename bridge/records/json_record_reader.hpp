#pragma once
// The event handler behind the reader: fills a record's fields as Boost.JSON's basic_parser
// reports the values of one document. Internal to the records library.

#include "bridge/records/read.hpp"
#include "bridge/records/records.hpp"

#include <boost/json/error.hpp>
#include <boost/json/string_view.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace morva::records {

// One field of a record: its JSON key and where its value goes.
struct Field {
    std::string_view key;
    std::variant<std::string*, std::int32_t*, bool*, ParamMap*> target;
};

class JsonRecordReader {
  public:
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    explicit JsonRecordReader(std::span<const Field> fields) : fields_(fields) {}

    // The first member of a wrong type, if any; reading goes on past it.
    const std::optional<ReadFailure>& typeFailure() const { return failure_; }

    using error_code = boost::system::error_code;
    using string_view = boost::json::string_view;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&);
    bool on_array_end(std::size_t, error_code&);
    bool on_object_begin(error_code&);
    bool on_object_end(std::size_t, error_code&);
    bool on_string_part(string_view s, std::size_t, error_code&);
    bool on_string(string_view s, std::size_t, error_code&);
    bool on_key_part(string_view s, std::size_t, error_code&);
    bool on_key(string_view s, std::size_t, error_code&);
    bool on_number_part(string_view s, error_code&);
    bool on_int64(std::int64_t i, string_view s, error_code&);
    bool on_uint64(std::uint64_t, string_view s, error_code&);
    bool on_double(double, string_view s, error_code&);
    bool on_bool(bool b, error_code&);
    bool on_null(error_code&);
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

  private:
    // Where the value that begins now belongs.
    enum class Slot {
        document,   // the top-level value
        member,     // a member of the record (field_ is null for an unknown key)
        parameter,  // a member of the params object (under paramKey_)
        skipped     // inside a value that is being ignored
    };
    // How much of a string or number literal the current slot needs.
    enum class Keep { nothing, preview, everything };

    Slot slot() const;
    Keep keepValue() const;
    void gather(std::string& into, std::string_view part, Keep keep);
    void beginContainer(bool isObject);
    void endContainer();
    void readText(std::string_view raw);
    void readNumber(std::string_view literal, bool integral, bool fitsInt32, std::int64_t value);
    // Where a number or boolean goes: the field of the current member when it has type T.
    // Anywhere else it is a failure naming the value, or nothing to fill; then null.
    template <class T>
    T* scalarField(std::string_view named);
    void fail(std::string_view value, std::string_view expected);

    std::span<const Field> fields_;
    std::size_t depth_ = 0;      // containers open
    bool recordOpen_ = false;    // the top-level value is an object
    bool paramsOpen_ = false;    // depth_ 2 is the params object being read
    std::size_t skipDepth_ = 0;  // when not 0, containers from this depth on are ignored
    const Field* field_ = nullptr;
    bool keyTruncated_ = false;
    std::string key_;       // the member key being gathered
    std::string paramKey_;  // the key of the params member being read
    std::string value_;     // the string or number literal being gathered
    bool valueTruncated_ = false;
    bool numberFractional_ = false;
    std::optional<ReadFailure> failure_;
};

}  // namespace morva::records
