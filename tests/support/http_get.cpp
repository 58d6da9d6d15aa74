#include "tests/support/http_get.hpp"

#include <cctype>

namespace testsupport {

using Clock = std::chrono::steady_clock;

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}
}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::string lowered = lower(head);
    // The leading CRLF ties the match to the start of a line, so "Length" is not found inside
    // "Content-Length". Lowercasing keeps the length, so an offset found in `lowered` also holds
    // in `head`.
    std::string key = "\r\n" + lower(name) + ":";
    auto at = lowered.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    auto start = at + key.size();
    auto end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

HttpResponse httpRequest(std::uint16_t port, const HttpRequest& request, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    auto left = [&] {
        auto d = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        return d.count() > 0 ? d : milliseconds(0);
    };
    HttpResponse response;
    TcpClient tcp;
    if ((response.ec = tcp.connect(port, "127.0.0.1", timeout))) {
        return response;
    }
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
    text += "Host: " + request.host.value_or("127.0.0.1:" + std::to_string(port)) + "\r\n";
    text += "Connection: close\r\n";
    for (const auto& [name, value] : request.headers) {
        text += name + ": " + value + "\r\n";
    }
    if (!request.body.empty()) {
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    text += "\r\n" + request.body;
    // A server may answer before it has read the whole request (431 for a head too large) and
    // close: the rest of the write then fails, but the answer has arrived and is read.
    const auto writeError = tcp.write(text, left());
    std::size_t headEnd = 0;
    if ((response.ec = tcp.readUntil("\r\n\r\n", headEnd, left()))) {
        if (writeError) {
            response.ec = writeError;
        }
        return response;
    }
    response.head = tcp.buffer().substr(0, headEnd);
    // The code starts at offset 9, behind "HTTP/1.1 ": "HTTP/1.1 200 OK" gives 200, as atoi stops
    // at the space. A head too short for that gives 0.
    response.status = response.head.size() > 12 ? std::atoi(response.head.c_str() + 9) : 0;
    if (auto length = response.header("Content-Length"); length && request.method != "HEAD") {
        auto n = static_cast<std::size_t>(std::stoul(*length));
        // Head and body share one buffer, so the target counts from its start: a head of 80 bytes
        // and a length of 20 need 100.
        response.ec = tcp.readAtLeast(headEnd + n, left());
        response.body = tcp.buffer().substr(headEnd, n);
    } else if (request.method != "HEAD") {
        response.ec = tcp.readToEnd(left());
        response.body = tcp.buffer().substr(headEnd);
    }
    return response;
}

}  // namespace testsupport
