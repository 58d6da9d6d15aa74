/*
 * Turns the event callbacks of Boost.JSON's push parser into nested nodes. parseTree feeds the
 * whole text to a parser that owns a JsonTreeBuilder, and the builder attaches each value to the
 * innermost open container, or to the root when none is open. Strings, keys and numbers may arrive
 * in pieces, which are collected until the closing callback. The finished root is then moved out
 * of the parser.
 */
#pragma once
// A plain tree of one JSON document that keeps every member in order, repeated keys included
// (Boost.JSON's own value keeps only the last of them), for the reference reading in
// read_fuzz.cpp.

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// Declared ahead because the two types contain each other: a node holds a vector of members, and a
// member holds a node by value.
struct JsonMember;

// The kind decides which other fields count; the rest keep their defaults.
struct JsonNode {
    enum class Kind { null, boolean, int64, uint64, floating, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    // Set for Kind::int64 alone; the other number kinds carry their value in text.
    std::int64_t int64 = 0;
    std::string text;  // a string's bytes, a number's literal
    std::vector<JsonMember> members;
    std::vector<JsonNode> items;
};

struct JsonMember {
    std::string key;
    JsonNode value;
};

class JsonTreeBuilder {
  public:
    // basic_parser reads these four limits from its handler; the largest size_t leaves sizes
    // effectively unbounded.
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    using error_code = boost::system::error_code;
    using string_view = boost::json::string_view;

    JsonNode root;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) {
        open(JsonNode::Kind::array);
        return true;
    }
    bool on_array_end(std::size_t, error_code&) {
        open_.pop_back();
        return true;
    }
    bool on_object_begin(error_code&) {
        open(JsonNode::Kind::object);
        return true;
    }
    bool on_object_end(std::size_t, error_code&) {
        open_.pop_back();
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        part_.append(s.data(), s.size());
        JsonNode& node = place();
        node.kind = JsonNode::Kind::string;
        node.text = std::move(part_);
        // A moved-from string has unspecified contents, so it is emptied before the next value
        // appends to it.
        part_.clear();
        return true;
    }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        key_.append(s.data(), s.size());
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        key_.append(s.data(), s.size());
        // The null value pushed here is the slot place() returns for the value that follows.
        // {"a":1,"a":2} therefore gives two members.
        open_.back()->members.push_back({std::move(key_), JsonNode{}});
        key_.clear();
        return true;
    }
    bool on_number_part(string_view s, error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, string_view s, error_code&) {
        number(JsonNode::Kind::int64, s).int64 = i;
        return true;
    }
    // Called for integers too large for int64, such as 9223372036854775808.
    bool on_uint64(std::uint64_t, string_view s, error_code&) {
        number(JsonNode::Kind::uint64, s);
        return true;
    }
    bool on_double(double, string_view s, error_code&) {
        number(JsonNode::Kind::floating, s);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        JsonNode& node = place();
        node.kind = JsonNode::Kind::boolean;
        node.boolean = b;
        return true;
    }
    bool on_null(error_code&) {
        // The node is null already, but the call is still needed: inside an array it appends the
        // item, so [null] has one.
        place();
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

  private:
    // The node the value that begins now goes into.
    JsonNode& place() {
        if (open_.empty()) {
            return root;
        }
        JsonNode* parent = open_.back();
        if (parent->kind == JsonNode::Kind::object) {
            // Not empty here, since on_key runs before the member's value.
            return parent->members.back().value;
        }
        parent->items.emplace_back();
        return parent->items.back();
    }
    void open(JsonNode::Kind kind) {
        JsonNode& node = place();
        node.kind = kind;
        // Pushed only after place() has looked at the enclosing container; earlier, the node would
        // become its own parent.
        open_.push_back(&node);
    }
    JsonNode& number(JsonNode::Kind kind, string_view s) {
        part_.append(s.data(), s.size());
        JsonNode& node = place();
        node.kind = kind;
        node.text = std::move(part_);
        part_.clear();
        return node;
    }

    // Pointers stay valid: a container's children are added only while it is the innermost.
    std::vector<JsonNode*> open_;
    // Strings and numbers can share this buffer because each empties it on completion.
    std::string part_;
    std::string key_;
};

// The tree of the text, or nothing when the text is not one well-formed value.
inline std::optional<JsonNode> parseTree(std::string_view text,
                                         const boost::json::parse_options& options) {
    // The builder is large with its parser; keep it off the stack.
    auto parser = std::make_unique<boost::json::basic_parser<JsonTreeBuilder>>(options);
    boost::system::error_code ec;
    // The false says no more input follows, so a truncated text is an error. Parsing stops after
    // one value: for "{} x" it ends before the x, and the count falls short of the size.
    std::size_t used = parser->write_some(false, text.data(), text.size(), ec);
    if (ec || used != text.size()) {
        return std::nullopt;
    }
    return std::move(parser->handler().root);
}

}  // namespace fuzz
