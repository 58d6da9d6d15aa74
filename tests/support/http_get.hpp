#pragma once
// One HTTP request on a fresh connection to 127.0.0.1 ("Connection: close"), read whole.

#include "tests/support/tcp_client.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    std::optional<std::string> host;  // Host header; "127.0.0.1:<port>" unless set
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct HttpResponse {
    boost::system::error_code ec;
    int status = 0;
    std::string head;  // status line and headers, up to and with the empty line
    std::string body;
    // A header's value by name without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

HttpResponse httpRequest(std::uint16_t port, const HttpRequest& request,
                         milliseconds timeout = milliseconds(5000));
inline HttpResponse httpGet(std::uint16_t port, std::string target,
                            milliseconds timeout = milliseconds(5000)) {
    HttpRequest request;
    request.target = std::move(target);
    return httpRequest(port, request, timeout);
}

}  // namespace testsupport
