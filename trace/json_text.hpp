#pragma once
// Looking into a traced message as JSON.

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace morva::trace {

// The message as a JSON object, when it is one (whitespace around it allowed).
std::optional<boost::json::object> parseObject(std::string_view message);

// Whether the message is one well-formed JSON value in valid UTF-8.
bool isJson(std::string_view message);

// The top-level "method" member's text, or nothing.
std::optional<std::string> methodOf(std::string_view message);

}  // namespace morva::trace
