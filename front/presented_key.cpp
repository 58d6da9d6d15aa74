#include "front/presented_key.hpp"

#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/net.hpp"

namespace morva::front {

namespace {

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The value of `name` among "a=1<sep>b=2"; the first one.
std::optional<std::string_view> parameter(std::string_view list, char separator,
                                          std::string_view name) {
    while (true) {
        auto end = list.find(separator);
        auto item = trimmedBlanks(list.substr(0, end));
        auto eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name) {
            return item.substr(eq + 1);
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        list.remove_prefix(end + 1);
    }
}

bool cookieSafe(char c) {
    return c > 0x20 && c < 0x7f && c != '"' && c != ',' && c != ';' && c != '\\' && c != '%';
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int hi = util::hexValue(text[i + 1]);
        int lo = util::hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

PresentedKey presentedKey(const HttpRequest& request, bool cookieToo) {
    PresentedKey presented;
    if (auto auth = request.find(http::field::authorization); auth != request.end()) {
        std::string_view value = trimmedBlanks(auth->value());
        constexpr std::string_view bearer = "bearer ";
        if (value.size() > bearer.size() &&
            util::equalsIgnoringAsciiCase(value.substr(0, bearer.size()), bearer)) {
            presented.source = KeySource::header;
            presented.value = std::string(trimmedBlanks(value.substr(bearer.size())));
            return presented;
        }
    }
    std::string_view target = request.target();
    if (auto question = target.find('?'); question != std::string_view::npos) {
        auto query = target.substr(question + 1);
        query = query.substr(0, query.find('#'));
        if (auto value = parameter(query, '&', "key")) {
            presented.source = KeySource::query;
            // A broken escape is presented as it stands, and so is wrong.
            presented.value = percentDecoded(*value).value_or(std::string(*value));
            return presented;
        }
    }
    if (cookieToo) {
        auto [first, last] = request.equal_range(http::field::cookie);
        for (auto it = first; it != last; ++it) {
            if (auto value = parameter(it->value(), ';', keyCookieName)) {
                presented.source = KeySource::cookie;
                presented.value = percentDecoded(*value).value_or(std::string(*value));
                return presented;
            }
        }
    }
    return presented;
}

std::string keyCookie(std::string_view key) {
    std::string value(keyCookieName);
    value.push_back('=');
    for (char c : key) {
        if (cookieSafe(c)) {
            value.push_back(c);
        } else {
            value.push_back('%');
            util::appendHexPair(value, static_cast<unsigned char>(c));
        }
    }
    return value + "; HttpOnly; SameSite=Strict; Path=/echo";
}

}  // namespace morva::front
