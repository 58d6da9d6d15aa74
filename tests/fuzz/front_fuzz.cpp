// The whole ECR front for one connection: HTTP parsing with its limits, routing, the page,
// the upgrade and its checks, and the WebSocket session with its frames, driven through an
// in-process socket pair (no port, no network). The first input byte says how the rest is used:
//   0  the rest is everything the client sends
//   1  a valid upgrade request (no Origin), then the rest as the bytes after it
//   2  a valid upgrade request's head with the rest up to the first 0x1f as further header
//      lines (an Origin, a second key...), then what follows 0x1f as the bytes after it
// With bit 0x20 set (and not 0x40), a valid upgrade request and, in the same write, one masked
// frame carrying an admitted request, then the rest: the pipelined first frame is processed
// like any other, so the request reaches the terminal whatever follows it (on the front without
// a key file). With the first byte's top bit set, the front runs with -allow-origin and a key
// file (the key
// "fuzz-key-0123456789", wrong keys slowed after two, with no wait between turns). With its bit
// 0x40 set, the front answers TLS too (a certificate made at start) and the rest is what the
// client sends: as it is when bit 0x08 is clear (the first-byte sniff sees plain HTTP or a TLS
// record), after a TLS handshake record's header when it is set (a handshake that fails). The
// client always ends its sending, so every connection comes to an end. For every input:
// - nothing unwinds out of the event loop and the loop runs dry (nothing hangs);
// - the first answer, if any, is an HTTP status line (to a TLS client, a TLS record may come
//   instead) with one of the statuses the front
//   gives (101, 200, 400, 401, 403, 413, 426, 429, 431, 503), and 101 only for "/echo";
// - afterwards no session is open and no connection is listed as waiting.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/process/interfaces.hpp"
#include "front/buff_handler.hpp"
#include "front/server.hpp"
#include "front/tls_server.hpp"
#include "fuzz_support.hpp"
#include "platform/secret_file.hpp"
#include "tests/support/recording_peers.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// The key file of the keyed front, removed when the process ends: the fronts live as long as
// the process and look at the file again on every upgrade.
const std::filesystem::path& keyFile() {
    struct Owned {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("morva-fuzz-key-" + std::to_string(::getpid()));
        ~Owned() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    };
    static const Owned owned;
    return owned.path;
}

struct Front {
    asio::io_context io;
    testsupport::RecordingWriter writer;
    morva::diag::DebugSwitch debug;
    std::atomic<bool> reconnecting{false};
    morva::front::CurrentSession session;
    morva::status::BridgeStatus status;
    morva::bridge::ProcessContext processing{writer, session, debug, reconnecting, status.counters};
    morva::front::FrontContext context{io.get_executor(), processing, session};

    explicit Front(bool keyed) {
        writer.overlap = true;  // a real write suspends
        context.status = &status;
        context.hosts.allow("pos.example");
        if (!keyed) {
            return;
        }
        for (const char* origin : {"http://127.0.0.1:8080", "https://*.vendor.example", "null"}) {
            context.origins.add(*morva::front::parseAllowedOrigin(origin).origin);
        }
        const auto& file = keyFile();
        if (auto ec = morva::platform::writeSecretFile(file, "fuzz-key-0123456789\n")) {
            fuzz::fail("the key file is written", ec.message());
        }
        std::string problem;
        context.keys.key = morva::front::AccessKey::load(file, problem);
        if (!context.keys.key) {
            fuzz::fail("the key file is read", problem);
        }
        morva::front::ThrottleLimits limits;
        limits.freeFailures = 2;
        limits.interval = std::chrono::milliseconds(0);
        context.keys.throttle = morva::front::KeyThrottle(limits);
    }
};

// A self-signed EC certificate made in memory, for the front that answers TLS too.
morva::front::TlsPair makeTlsPair() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509_sign(cert, key, EVP_sha256());
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    if (SSL_CTX_use_certificate(context->native_handle(), cert) != 1 ||
        SSL_CTX_use_PrivateKey(context->native_handle(), key) != 1) {
        fuzz::fail("the fuzz target's certificate is usable");
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return {std::move(context), {}};
}

struct TlsFront : Front {
    morva::front::TlsServer tls{{}, makeTlsPair()};
    TlsFront() : Front(false) { context.tls = &tls; }
};

bool overTls(unsigned char first) {
    return (first & 0x40) != 0;
}

const std::string upgradeHead =
    "GET /echo HTTP/1.1\r\nHost: 127.0.0.1:3000\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

const std::string pipelinedRequest = R"({"method":"PingDevice","step":0})";

// The request as a client frames it: text, final, masked with a key from the input.
std::string maskedFrame(const std::string& payload, std::string_view key) {
    std::string frame = "\x81";
    frame.push_back(static_cast<char>(0x80 | payload.size()));
    char mask[4] = {};
    for (std::size_t i = 0; i < 4 && i < key.size(); ++i) {
        mask[i] = key[i];
    }
    frame.append(mask, 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    }
    return frame;
}

bool pipelined(std::string_view input) {
    return !input.empty() && !overTls(static_cast<unsigned char>(input.front())) &&
           (static_cast<unsigned char>(input.front()) & 0x20) != 0;
}

std::string clientBytes(std::string_view input) {
    if (input.empty()) {
        return {};
    }
    const auto first = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    if (overTls(first)) {
        return (first & 0x08) != 0 ? std::string("\x16\x03\x01\x00\xff\x01", 6) + std::string(input)
                                   : std::string(input);
    }
    if ((first & 0x20) != 0) {
        return upgradeHead + "\r\n" + maskedFrame(pipelinedRequest, input) + std::string(input);
    }
    const auto mode = first % 3;
    if (mode == 0) {
        return std::string(input);
    }
    if (mode == 1) {
        return upgradeHead + "\r\n" + std::string(input);
    }
    auto cut = input.find('\x1f');
    auto headers = input.substr(0, cut);
    auto after = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    return upgradeHead + std::string(headers) + "\r\n" + std::string(after);
}

// Sends everything, ends its sending, then reads the answers until the front ends the
// connection. The input fits the socket pair's buffers, so the write never waits for the
// front to read.
asio::awaitable<void> client(asio::local::stream_protocol::socket socket, std::string bytes,
                             std::string& received) {
    constexpr auto tupled = asio::as_tuple(asio::use_awaitable);
    (void)co_await asio::async_write(socket, asio::buffer(bytes), tupled);
    error_code ignored;
    socket.shutdown(asio::socket_base::shutdown_send, ignored);
    char chunk[16384];
    for (;;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk), tupled);
        received.append(chunk, n);
        if (ec) {
            co_return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One front of each kind for every input, as one process has.
    static Front* plain = new Front(false);
    static Front* keyed = new Front(true);
    static Front* tls = new TlsFront;
    const bool tlsInput = size > 0 && overTls(data[0]);
    Front* front = tlsInput ? tls : size > 0 && (data[0] & 0x80) != 0 ? keyed : plain;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string bytes = clientBytes(input);
    std::string received;
    const std::size_t framesBefore = front->writer.frames.size();
    {
        fuzz::QuietLog quiet;
        asio::local::stream_protocol::socket clientEnd(front->io);
        asio::local::stream_protocol::socket frontEnd(front->io);
        asio::local::connect_pair(clientEnd, frontEnd);
        asio::ip::tcp::socket accepted(front->io);
        error_code ec;
        accepted.assign(asio::ip::tcp::v4(), frontEnd.release(), ec);
        if (ec) {
            fuzz::fail("a socket pair end becomes the front's connection", ec.message());
        }
        asio::co_spawn(front->io,
                       morva::front::serveConnection(std::move(accepted), front->context),
                       [](std::exception_ptr fault) {
                           if (fault) {
                               fuzz::fail("no fault unwinds out of a connection");
                           }
                       });
        asio::co_spawn(front->io, client(std::move(clientEnd), bytes, received), asio::detached);
        try {
            front->io.restart();
            front->io.run();
        } catch (const std::exception& e) {
            fuzz::fail("nothing unwinds out of the event loop",
                       std::string(e.what()) + "\n  input " + fuzz::printable(input));
        }
    }
    auto detail = [&] {
        return "input " + fuzz::printable(input) + "\n  answer " + fuzz::printable(received);
    };
    const bool tlsAnswer =
        tlsInput && !received.empty() && (received[0] == '\x15' || received[0] == '\x16');
    if (!received.empty() && !tlsAnswer) {
        fuzz::require(received.size() >= 12 && (received.compare(0, 9, "HTTP/1.1 ") == 0 ||
                                                received.compare(0, 9, "HTTP/1.0 ") == 0),
                      "the first answer is an HTTP status line", detail);
        const std::string status = received.substr(9, 3);
        fuzz::require(status == "101" || status == "200" || status == "400" || status == "401" ||
                          status == "403" || status == "413" || status == "426" ||
                          status == "429" || status == "431" || status == "503",
                      "the status is one the front gives", detail);
        if (status == "101") {
            fuzz::require(bytes.find("/echo") != std::string::npos, "only \"/echo\" is upgraded",
                          detail);
        }
    }
    if (pipelined(input) && front == plain) {
        fuzz::require(received.compare(0, 12, "HTTP/1.1 101") == 0,
                      "an upgrade with a pipelined frame is accepted", detail);
        fuzz::require(
            front->writer.frames.size() > framesBefore &&
                front->writer.frames[framesBefore] == pipelinedRequest + std::string(1, '\0'),
            "the pipelined first frame reaches the terminal first", detail);
    }
    fuzz::require(!front->status.sessionOpen, "no session is open after the connection", detail);
    fuzz::require(front->context.waiting.empty(), "no connection is left waiting", detail);
    return 0;
}
