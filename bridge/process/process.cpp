#include "bridge/process/process.hpp"

#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/process/admitted_frame.hpp"
#include "bridge/records/encode.hpp"
#include "bridge/records/read.hpp"

#include <utility>

// None of the records written here can fail to encode: the encoders take any bytes (invalid
// UTF-8 becomes \ufffd) and have no failure result. So the "Error marshaling JSON:" and
// "Сбой маршалинга JSON:" lines have no path that reaches them.

namespace morva::bridge {

namespace {

using boost::asio::awaitable;
using boost::system::error_code;

// Hands one whole frame to the link, which logs its own failures.
awaitable<error_code> writeFrame(std::string frame, ProcessContext& context) {
    co_return co_await context.writer.write(std::move(frame));
}

// "CustomJSON": the ECR's "data" text goes to the terminal byte for byte.
awaitable<error_code> passThrough(const std::string& raw, ProcessContext& context) {
    records::jsonEntityCustom custom;
    if (auto failure = records::read(raw, custom)) {
        diag::log("Сбой демаршалинга JSON:", failure->text);
        co_return make_error_code(boost::system::errc::bad_message);
    }
    diag::log("DATA found:", diag::messageInLine(custom.Data));
    co_return co_await writeFrame(records::frame(std::move(custom.Data)), context);
}

bool isDebugMessage(const records::jsonEntity& request) {
    return request.Method == "ServiceMessage" && request.Step == 0 &&
           records::param(request.Params, "msgType") == "debug";
}

// The one request the bridge answers itself; nothing goes to the terminal.
awaitable<error_code> answerDebug(ProcessContext& context) {
    bool on = context.debug.flip();
    records::commonResponse reply{
        "ServiceMessage", 0, {{"msgType", on ? "debugOn" : "debugOff"}}, false, ""};
    std::string document = records::encode(reply);
    diag::log("DATA:", document);
    error_code ec = co_await context.session.send(std::move(document));
    if (ec) {
        diag::log("write:", ec);
    }
    co_return ec;
}

}  // namespace

awaitable<error_code> process(records::jsonEntity request, std::string raw,
                              ProcessContext& context) {
    // While the link is re-established nothing is admitted, not even the debug switch.
    if (context.reconnecting.load()) {
        ++context.counters.refusedBusy;
        // The log has no line for it; the console says it once per reconnection.
        if (context.busyNoticeRound != context.counters.reconnects) {
            context.busyNoticeRound = context.counters.reconnects;
            diag::console(busyDropLine);
        }
        co_return bridge::errc::busy;
    }
    if (request.Method == "CustomJSON" && request.Step == 0) {
        co_return co_await passThrough(raw, context);
    }
    if (auto frame = admittedFrame(request)) {
        co_return co_await writeFrame(std::move(*frame), context);
    }
    if (isDebugMessage(request)) {
        co_return co_await answerDebug(context);
    }
    ++context.counters.refusedNotAdmitted;
    co_return bridge::errc::notImplemented;
}

}  // namespace morva::bridge
