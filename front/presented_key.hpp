#pragma once
// Where an "/echo" upgrade or a page request carries the access key. Browsers cannot set
// headers on a WebSocket, hence the query parameter; the emulator page's own WebSocket
// presents the cookie that its page request was given.

#include "front/http_request.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace morva::front {

enum class KeySource { none, header, query, cookie };

struct PresentedKey {
    KeySource source = KeySource::none;
    std::string value;
};

// The first of: "Authorization: Bearer KEY", the query parameter "key" (percent-escapes
// decoded, "+" taken as itself), and, when cookieToo, the cookie keyCookieName.
PresentedKey presentedKey(const HttpRequest& request, bool cookieToo);

inline constexpr std::string_view keyCookieName = "morva_key";

// The Set-Cookie value that hands the key to the page's WebSocket: only to "/echo", never to
// a script, never with a request from another site.
std::string keyCookie(std::string_view key);

// %XX decoded; nothing when an escape is broken.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace morva::front
