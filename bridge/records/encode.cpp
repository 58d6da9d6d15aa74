#include "bridge/records/encode.hpp"

#include "bridge/records/utf8.hpp"

namespace records {

namespace {

void appendKey(std::string& out, std::string_view key) {
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

void appendStep(std::string& out, std::int32_t step) {
    out.append(std::to_string(step));
}

void appendParams(std::string& out, const ParamMap& params, Escaping escaping) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : params) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        appendQuoted(out, key, escaping);
        out.push_back(':');
        appendQuoted(out, value, escaping);
    }
    out.push_back('}');
}

std::string encodeEntity(const jsonEntity& record, Escaping escaping) {
    std::string out = "{";
    appendKey(out, "method");
    appendQuoted(out, record.Method, escaping);
    out.push_back(',');
    appendKey(out, "step");
    appendStep(out, record.Step);
    out.push_back(',');
    appendKey(out, "params");
    appendParams(out, record.Params, escaping);
    out.push_back('}');
    return out;
}

}  // namespace

void appendQuoted(std::string& out, std::string_view text, Escaping escaping) {
    static const char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            switch (b) {
                case '"':
                    out.append("\\\"");
                    break;
                case '\\':
                    out.append("\\\\");
                    break;
                case '\n':
                    out.append("\\n");
                    break;
                case '\r':
                    out.append("\\r");
                    break;
                case '\t':
                    out.append("\\t");
                    break;
                case '<':
                case '>':
                case '&':
                    if (escaping == Escaping::compact) {
                        out.append("\\u00");
                        out.push_back(hex[b >> 4]);
                        out.push_back(hex[b & 0x0f]);
                    } else {
                        out.push_back(static_cast<char>(b));
                    }
                    break;
                default:
                    if (b < 0x20) {
                        out.append("\\u00");
                        out.push_back(hex[b >> 4]);
                        out.push_back(hex[b & 0x0f]);
                    } else {
                        out.push_back(static_cast<char>(b));
                    }
            }
            ++i;
            continue;
        }
        std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            out.append("\\ufffd");
            ++i;
            continue;
        }
        // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in JavaScript.
        if (n == 3 && b == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    out.push_back('"');
}

std::string encode(const jsonEntity& record) {
    return encodeEntity(record, Escaping::compact);
}

std::string encode(const jsonEntityNoParams& record) {
    std::string out = "{";
    appendKey(out, "method");
    appendQuoted(out, record.Method, Escaping::compact);
    out.push_back(',');
    appendKey(out, "step");
    appendStep(out, record.Step);
    out.push_back('}');
    return out;
}

std::string encode(const jsonEntityCustom& record) {
    std::string out = "{";
    appendKey(out, "method");
    appendQuoted(out, record.Method, Escaping::compact);
    out.push_back(',');
    appendKey(out, "data");
    appendQuoted(out, record.Data, Escaping::compact);
    out.push_back('}');
    return out;
}

std::string encode(const commonResponse& record) {
    std::string out = "{";
    appendKey(out, "method");
    appendQuoted(out, record.Method, Escaping::compact);
    out.push_back(',');
    appendKey(out, "step");
    appendStep(out, record.Step);
    out.push_back(',');
    appendKey(out, "params");
    appendParams(out, record.Params, Escaping::compact);
    out.push_back(',');
    appendKey(out, "error");
    out.append(record.Error ? "true" : "false");
    out.push_back(',');
    appendKey(out, "errorDescription");
    appendQuoted(out, record.ErrorDescription, Escaping::compact);
    out.push_back('}');
    return out;
}

std::string encodeHtmlPreserving(const jsonEntity& record) {
    std::string out = encodeEntity(record, Escaping::htmlPreserving);
    out.push_back('\n');
    return out;
}

std::string frame(std::string document) {
    document.push_back('\0');
    return document;
}

}  // namespace records
