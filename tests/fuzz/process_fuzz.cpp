// process takes one ECR request: its envelope and its raw bytes. The first input byte sets the
// situation, the rest gives the request:
//   bit 0 the link is being re-established      bit 1 the terminal write fails
//   bit 2 the session send fails                 bit 3 the debug switch is on beforehand
//   bits 4-5 how the request is made:
//     0, 3  the envelope is what the reader makes of the raw bytes (as the ECR front does)
//     1     envelope and raw bytes are pieces of the input cut at 0x1f: method, step, raw,
//           then parameter names and values
//     2     as 1, but the method, the "msgType" and the parameter names are picked from the
//           operation table by the first byte of their piece
//   bit 7 the write path logs its own failures
// For every input process finishes without a crash, and:
// - while re-establishing, nothing is written or sent and the result is busy;
// - "CustomJSON" writes the "data" text of the raw bytes and one 0x00, or nothing when they
//   cannot be read;
// - an admitted operation writes one frame: a compact document (HTML-preserving plus a line
//   feed for "PrintHTML") and exactly one 0x00, which reads back as the method, step 0 and
//   exactly the row's parameters with the request's values;
// - the debug message flips the switch and sends one reply saying which way;
// - anything else writes and sends nothing and is not implemented.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/errors.hpp"
#include "bridge/process/interfaces.hpp"
#include "bridge/process/operation_table.hpp"
#include "bridge/process/process.hpp"
#include "bridge/records/read.hpp"
#include "bridge/records/records.hpp"
#include "fuzz_support.hpp"
#include "tests/support/recording_peers.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace asio = boost::asio;
using boost::system::error_code;

error_code linkFailure() {
    return make_error_code(boost::system::errc::broken_pipe);
}

std::vector<std::string_view> cut(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = input.find('\x1f', start);
        parts.push_back(input.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::string_view at(const std::vector<std::string_view>& parts, std::size_t i) {
    return i < parts.size() ? parts[i] : std::string_view{};
}

// Mostly 0, the only admitted step; otherwise any value from up to four bytes.
std::int32_t stepFrom(std::string_view bytes) {
    if (bytes.size() <= 1) {
        return 0;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof bits));
    return static_cast<std::int32_t>(bits);
}

// Names worth picking: every operation, the pass-through, and near misses.
std::vector<std::string_view> methodNames() {
    std::vector<std::string_view> names;
    for (const morva::bridge::OperationRow& row : morva::bridge::operationTable()) {
        names.push_back(row.method);
    }
    for (std::string_view other : {"CustomJSON", "customJSON", "purchase", "Purchase ", ""}) {
        names.push_back(other);
    }
    return names;
}

std::vector<std::string_view> kindNames() {
    std::vector<std::string_view> names(morva::bridge::serviceMessageKinds().begin(),
                                        morva::bridge::serviceMessageKinds().end());
    for (std::string_view other : {"debug", "Debug", "", "identify "}) {
        names.push_back(other);
    }
    return names;
}

std::vector<std::string_view> paramNames() {
    std::set<std::string_view> names{"msgType", "unknown", ""};
    for (const morva::bridge::OperationRow& row : morva::bridge::operationTable()) {
        names.insert(row.params.begin(), row.params.end());
    }
    return {names.begin(), names.end()};
}

// Picks by the piece's first byte when picking, else takes the piece itself.
std::string pick(std::string_view piece, const std::vector<std::string_view>& names, bool picking) {
    if (!picking) {
        return std::string(piece);
    }
    auto b = piece.empty() ? 0u : static_cast<unsigned char>(piece[0]);
    return std::string(names[b % names.size()]);
}

// A failure's detail, built only when a property is broken.
using Detail = std::function<std::string()>;

struct Request {
    morva::records::jsonEntity envelope;
    std::string raw;
};

Request requestFrom(std::string_view payload, unsigned mode) {
    Request request;
    if (mode == 0 || mode == 3) {
        request.raw = std::string(payload);
        // The envelope as far as it could be read, also after a failure.
        (void)morva::records::read(request.raw, request.envelope);
        return request;
    }
    static const std::vector<std::string_view> methods = methodNames();
    static const std::vector<std::string_view> kinds = kindNames();
    static const std::vector<std::string_view> params = paramNames();
    bool picking = mode == 2;
    std::vector<std::string_view> parts = cut(payload);
    request.envelope.Method = pick(at(parts, 0), methods, picking);
    request.envelope.Step = stepFrom(at(parts, 1));
    request.raw = std::string(at(parts, 2));
    for (std::size_t i = 3; i < parts.size(); i += 2) {
        std::string name = pick(at(parts, i), params, picking);
        std::string_view value = at(parts, i + 1);
        request.envelope.Params[name] =
            picking && name == "msgType" ? pick(value, kinds, true) : std::string(value);
    }
    return request;
}

bool admitted(const morva::bridge::OperationRow& row, const morva::records::jsonEntity& envelope) {
    if (envelope.Step != 0) {
        return false;
    }
    if (row.admittedKinds.empty()) {
        return true;
    }
    const std::string& kind = morva::records::param(envelope.Params, "msgType");
    return std::find(row.admittedKinds.begin(), row.admittedKinds.end(), kind) !=
           row.admittedKinds.end();
}

void checkOperationFrame(const std::string& frame, const morva::bridge::OperationRow& row,
                         const morva::records::jsonEntity& envelope, const Detail& detail) {
    auto context = [&] { return detail() + "\n  frame " + fuzz::printable(frame); };
    fuzz::require(
        !frame.empty() && frame.back() == '\0' && std::count(frame.begin(), frame.end(), '\0') == 1,
        "an operation frame ends with exactly one 0x00", context);
    std::string_view document(frame.data(), frame.size() - 1);
    bool html = row.record == morva::bridge::RecordKind::htmlPreserving;
    if (html) {
        fuzz::require(document.ends_with("}\n"), "a PrintHTML frame has a line feed before 0x00",
                      context);
        document.remove_suffix(1);
    }
    fuzz::require(fuzz::isValidUtf8(document) && !fuzz::hasControlByte(document) &&
                      !fuzz::hasLineSeparator(document),
                  "a frame document is valid UTF-8 without control bytes or line separators",
                  context);
    if (!html) {
        fuzz::require(document.find_first_of("<>&") == std::string_view::npos,
                      "a compact frame holds no raw markup characters", context);
    }
    morva::records::jsonEntity back;
    auto failure = morva::records::read(document, back);
    fuzz::require(!failure, "a frame document reads",
                  [&] { return context() + (failure ? "\n  " + failure->text : ""); });
    fuzz::require(back.Method == fuzz::withReplacements(envelope.Method) && back.Step == 0,
                  "a frame carries the request's method and step 0", context);
    morva::records::ParamMap expected;
    if (row.record != morva::bridge::RecordKind::jsonEntityNoParams) {
        for (std::string_view name : row.params) {
            expected[std::string(name)] =
                fuzz::withReplacements(morva::records::param(envelope.Params, std::string(name)));
        }
    }
    fuzz::require(back.Params == expected,
                  "a frame carries exactly the row's parameters with the request's values",
                  context);
}

void checkDebugReply(const std::vector<std::string>& messages, bool onAfter, const Detail& detail) {
    fuzz::require(messages.size() == 1, "the debug message sends one reply", detail);
    auto context = [&] { return detail() + "\n  reply " + fuzz::printable(messages[0]); };
    morva::records::commonResponse reply;
    fuzz::require(!morva::records::read(messages[0], reply), "the debug reply reads", context);
    fuzz::require(
        reply.Method == "ServiceMessage" && reply.Step == 0 && !reply.Error &&
            reply.ErrorDescription.empty() &&
            reply.Params == morva::records::ParamMap{{"msgType", onAfter ? "debugOn" : "debugOff"}},
        "the debug reply names the switch's new state", context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    unsigned flags = data[0];
    bool reconnectingFlag = flags & 1;
    std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
    Request request = requestFrom(payload, (flags >> 4) & 3);

    testsupport::RecordingWriter writer;
    testsupport::RecordingSender session;
    // A real write and send suspend; let the request task resume from the executor.
    writer.overlap = true;
    session.overlap = true;
    if (flags & 2) {
        writer.failWith = linkFailure();
    }
    if (flags & 4) {
        session.failWith = linkFailure();
    }
    morva::diag::DebugSwitch debug;
    bool debugBefore = flags & 8;
    if (debugBefore) {
        debug.flip();
    }
    std::atomic<bool> reconnecting{reconnectingFlag};
    morva::status::Counters counters;
    morva::bridge::ProcessContext context{writer, session, debug, reconnecting, counters};

    std::optional<error_code> result;
    {
        fuzz::QuietLog quiet;
        asio::io_context io;
        asio::co_spawn(io, morva::bridge::process(request.envelope, request.raw, context),
                       [&result](std::exception_ptr e, error_code ec) {
                           if (e) {
                               fuzz::fail("process does not throw");
                           }
                           result = ec;
                       });
        io.run();
    }

    const morva::records::jsonEntity& envelope = request.envelope;
    auto given = [&] {
        return "flags " + std::to_string(flags) + " method " + fuzz::printable(envelope.Method) +
               " step " + std::to_string(envelope.Step) + "\n  raw " + fuzz::printable(request.raw);
    };
    fuzz::require(result.has_value(), "the request task finishes", given);
    Detail detail = [&] {
        return given() + "\n  result " + result->message() + ", " +
               std::to_string(writer.frames.size()) + " frames, " +
               std::to_string(session.messages.size()) + " messages";
    };

    if (reconnectingFlag) {
        fuzz::require(*result == morva::bridge::errc::busy && writer.frames.empty() &&
                          session.messages.empty() && debug.isOn() == debugBefore,
                      "while re-establishing the link every request is busy", detail);
        return 0;
    }
    if (envelope.Method == "CustomJSON" && envelope.Step == 0) {
        morva::records::jsonEntityCustom custom;
        auto failure = morva::records::read(request.raw, custom);
        fuzz::require(session.messages.empty(), "the pass-through sends no reply", detail);
        if (failure) {
            fuzz::require(writer.frames.empty() && *result,
                          "unreadable pass-through bytes write nothing and fail", detail);
        } else {
            fuzz::require(writer.frames.size() == 1 && writer.frames[0] == custom.Data + '\0' &&
                              *result == writer.failWith,
                          "the pass-through writes its data and one 0x00", [&] {
                              return detail() + "\n  data " + fuzz::printable(custom.Data) +
                                     (writer.frames.empty()
                                          ? ""
                                          : "\n  frame " + fuzz::printable(writer.frames[0]));
                          });
        }
        return 0;
    }
    const morva::bridge::OperationRow* row = morva::bridge::findOperation(envelope.Method);
    if (row != nullptr && admitted(*row, envelope)) {
        fuzz::require(
            writer.frames.size() == 1 && session.messages.empty() && *result == writer.failWith,
            "an admitted operation writes one frame and sends nothing", detail);
        checkOperationFrame(writer.frames[0], *row, envelope, detail);
        return 0;
    }
    if (envelope.Method == "ServiceMessage" && envelope.Step == 0 &&
        morva::records::param(envelope.Params, "msgType") == "debug") {
        fuzz::require(
            writer.frames.empty() && debug.isOn() != debugBefore && *result == session.failWith,
            "the debug message flips the switch and writes nothing", detail);
        checkDebugReply(session.messages, debug.isOn(), detail);
        return 0;
    }
    fuzz::require(*result == morva::bridge::errc::notImplemented && writer.frames.empty() &&
                      session.messages.empty() && debug.isOn() == debugBefore,
                  "a request that is not admitted has no effect", detail);
    return 0;
}
