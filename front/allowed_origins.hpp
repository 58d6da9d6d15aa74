#pragma once
// The origins an operator lets in with -allow-origin: pages served from elsewhere (a vendor's
// site, a local web server on another port) that open "/echo" from a browser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::front {

struct AllowedOrigin {
    // "null": only an Origin of exactly "null" (a file, a sandboxed frame) matches.
    bool null = false;
    std::string scheme;  // "http" or "https"
    // Lower case, without a trailing dot; for a wildcard the part after "*.".
    std::string host;
    bool anySubdomain = false;  // "https://*.vendor.example"
    std::uint16_t port = 0;     // the scheme's default when none was written
};

// An origin as an operator writes it: "http://HOST[:PORT]", "https://HOST[:PORT]" (one trailing
// "/" tolerated), "https://*.NAME" or "null". Scheme and host in any ASCII case, a trailing
// dot on the host ignored. The reason when it is not one.
struct OriginParse {
    std::optional<AllowedOrigin> origin;
    std::string problem;
};
OriginParse parseAllowedOrigin(std::string_view text);

class AllowedOrigins {
  public:
    void add(AllowedOrigin origin) { origins_.push_back(std::move(origin)); }
    bool empty() const { return origins_.empty(); }
    // Whether a request's Origin header value is one of them. A wildcard matches a subdomain
    // at any depth, never the name itself, and never "null".
    bool admits(std::string_view origin) const;

  private:
    std::vector<AllowedOrigin> origins_;
};

}  // namespace morva::front
