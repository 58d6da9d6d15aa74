#pragma once
// A record lists its fields once, as `static constexpr std::tuple fields`: a FieldOf for each,
// in the order in which they are written. The reader and the encoders walk that list.

#include <string_view>
#include <tuple>
#include <type_traits>

namespace morva::records {

template <class Record, class Value>
struct FieldOf {
    std::string_view key;  // the JSON key
    Value Record::*member;
};

// Calls visit(key, value) for each field of record in order; value refers to the member, and
// is const when record is.
template <class Record, class Visit>
constexpr void forEachField(Record& record, Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field.key, record.*(field.member)), ...); },
               std::remove_const_t<Record>::fields);
}

}  // namespace morva::records
