/*
 * Answers questions about a message by parsing it anew with Boost.JSON on each call. All of them
 * go through parseValue, whose error code overload turns malformed text into an empty result
 * instead of an exception.
 */
#include "trace/json_text.hpp"

#include <boost/json/parse.hpp>

namespace morva::trace {

namespace {

std::optional<boost::json::value> parseValue(std::string_view message) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(message, ec);
    if (ec) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<boost::json::object> parseObject(std::string_view message) {
    auto value = parseValue(message);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    // Moved out of the local value, which saves a copy of the whole object.
    return std::move(value->as_object());
}

bool isJson(std::string_view message) {
    return parseValue(message).has_value();
}

std::optional<std::string> methodOf(std::string_view message) {
    auto object = parseObject(message);
    if (!object) {
        return std::nullopt;
    }
    const boost::json::value* method = object->if_contains("method");
    // A "method" that is a number or null counts as no method.
    if (method == nullptr || !method->is_string()) {
        return std::nullopt;
    }
    return std::string(method->as_string());
}

}  // namespace morva::trace
