#include "sim/json_lines.hpp"

#include <boost/json/parse.hpp>

#include <algorithm>

namespace morva::sim {

JsonLines::JsonLines(std::string_view text) : text_(text) {
    lineStarts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lineStarts_.push_back(i + 1);
        }
    }
    readValue("");
}

std::size_t lineAtOffset(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(
                   text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::size_t JsonLines::lineAt(std::size_t offset) const {
    return static_cast<std::size_t>(
        std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin());
}

std::size_t JsonLines::lineOf(const std::string& pointer) const {
    auto it = lines_.find(pointer);
    return it == lines_.end() ? 1 : it->second;
}

std::string JsonLines::pointerPart(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

void JsonLines::skipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
        ++at_;
    }
}

std::string JsonLines::readString() {
    std::size_t start = at_++;
    while (at_ < text_.size() && text_[at_] != '"') {
        at_ += text_[at_] == '\\' ? 2 : 1;
    }
    ++at_;
    // The text was accepted already: its escapes are decoded by the same parser.
    boost::system::error_code ec;
    auto value = boost::json::parse(text_.substr(start, at_ - start), ec);
    return ec ? std::string() : std::string(value.as_string());
}

void JsonLines::readValue(const std::string& pointer) {
    skipBlanks();
    if (at_ >= text_.size()) {
        return;
    }
    char opening = text_[at_];
    if (opening == '"') {
        readString();
        return;
    }
    if (opening != '{' && opening != '[') {
        while (at_ < text_.size() &&
               std::string_view(",]} \t\r\n").find(text_[at_]) == std::string_view::npos) {
            ++at_;
        }
        return;
    }
    char closing = opening == '{' ? '}' : ']';
    ++at_;
    for (std::size_t index = 0;; ++index) {
        std::size_t before = at_;
        skipBlanks();
        if (at_ >= text_.size()) {
            return;
        }
        if (text_[at_] == closing) {
            ++at_;
            return;
        }
        if (text_[at_] == ',') {
            ++at_;
            skipBlanks();
        }
        std::size_t line = lineAt(at_);
        std::string inner;
        if (opening == '{') {
            inner = pointer + "/" + pointerPart(readString());
            skipBlanks();
            ++at_;  // the colon
        } else {
            inner = pointer + "/" + std::to_string(index);
        }
        lines_[inner] = line;
        readValue(inner);
        if (at_ == before) {
            return;  // only for a text the parser did not accept
        }
    }
}

}  // namespace morva::sim
