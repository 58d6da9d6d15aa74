#include "bridge/records/render.hpp"

#include "bridge/records/append_joined.hpp"

namespace records {

namespace {

void appendShown(std::string& out, const std::string& text) {
    out.append(text);
}

void appendShown(std::string& out, std::int32_t step) {
    out.append(std::to_string(step));
}

void appendShown(std::string& out, const ParamMap& params) {
    out.append("map[");
    appendJoined(out, params, ' ', [&](const auto& param) {
        out.append(param.first);
        out.push_back(':');
        out.append(param.second);
    });
    out.push_back(']');
}

}  // namespace

std::string render(const jsonEntity& envelope) {
    std::string out;
    char separator = '{';
    forEachField(envelope, [&](std::string_view, const auto& value) {
        out.push_back(separator);
        separator = ' ';
        appendShown(out, value);
    });
    out.push_back('}');
    return out;
}

}  // namespace records
