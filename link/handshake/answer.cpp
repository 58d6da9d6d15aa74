#include "link/handshake/answer.hpp"

#include "bridge/diag/errors.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/print_buf.hpp"
#include "bridge/diag/sleep.hpp"
#include "bridge/records/encode.hpp"
#include "bridge/records/framer.hpp"
#include "bridge/records/read.hpp"
#include "bridge/records/records.hpp"

#include <vector>

namespace morva::link::handshake {

namespace {

constexpr std::size_t readBufferSize = 1024;

std::int64_t nanos(std::chrono::milliseconds d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

}  // namespace

std::string probeRequest() {
    return records::encode(records::jsonEntityNoParams{"PingDevice", 0});
}

std::string probeFrame() {
    std::string frame(1, '\0');
    frame.append(probeRequest());
    frame.push_back('\0');
    return frame;
}

std::string identifyFrame() {
    return records::frame(
        records::encode(records::jsonEntity{"ServiceMessage", 0, {{"msgType", "identify"}}}));
}

boost::asio::awaitable<std::optional<std::string>> readAnswer(Stream& stream,
                                                              const AnswerReading& how,
                                                              const diag::StopWatch& watch) {
    // On the heap: a kilobyte in the coroutine frame trips a false GCC 12 warning under UBSan.
    std::vector<char> buffer(readBufferSize);
    records::Framer framer;
    // Everything gathered so far, for the growing dumps of the serial variants.
    std::string gathered;
    for (;;) {
        auto [ec, size] = co_await stream.read(boost::asio::buffer(buffer));
        if (ec && !isEndOfStream(ec)) {
            diag::log("port.Read:", ec);
            if (how.pauseAfterFailedRead.count() > 0) {
                co_await diag::sleepWithParams(
                    static_cast<std::int32_t>(how.pauseAfterFailedRead.count()), "m");
            }
        }
        if (size > 0) {
            std::string_view piece(buffer.data(), size);
            framer.append(piece);
            if (how.dumpEachPiece) {
                gathered.append(piece);
                diag::printBuf(gathered);
            }
            // The answer is the first complete message; whatever follows it is not ours.
            if (auto message = framer.next()) {
                co_return message;
            }
        }
        // After the end of the stream nothing more can come; reading on would only spin.
        if (isEndOfStream(ec)) {
            co_return std::nullopt;
        }
        if (watch.GetElapsed() > nanos(how.limit)) {
            co_return std::nullopt;
        }
    }
}

std::string announceProbeFrame() {
    const std::string request = probeRequest();
    diag::console("Prepared JSON:  " + request + "\n");
    diag::console("Message HEX: " + diag::hexLine(request));
    std::string frame = probeFrame();
    diag::console("Adding delimiters (0x00): " + diag::hexLine(frame));
    return frame;
}

bool judgeProbeAnswer(const std::string& document) {
    records::commonResponse answer;
    if (auto failure = records::read(document, answer)) {
        diag::log("Сбой демаршалинга JSON: " + failure->text);
        return false;
    }
    return answer.Method == "PingDevice" && answer.Step == 0 &&
           records::param(answer.Params, "code") == "00" &&
           records::param(answer.Params, "responseCode") == "0000" && !answer.Error &&
           answer.ErrorDescription.empty();
}

Identity judgeIdentifyAnswer(const std::string& document) {
    Identity identity;
    records::commonResponse answer;
    if (auto failure = records::read(document, answer)) {
        identity.fatal = "Identify error: " + failure->text;
        return identity;
    }
    std::string& vendor = identity.vendor;
    std::string& model = identity.model;
    const auto& result = records::param(answer.Params, "result");
    if (answer.Method == "ServiceMessage" && answer.Step == 0 &&
        records::param(answer.Params, "msgType") == "identify" && result == "true" &&
        !answer.Error && answer.ErrorDescription.empty()) {
        vendor = records::param(answer.Params, "vendor");
        model = records::param(answer.Params, "model");
    }
    if (result == "false") {
        identity.vendor.clear();
        identity.model.clear();
        identity.fatal = "Identify error";
        return identity;
    }
    diag::log("Vendor: " + vendor + ", " + " model: " + model);
    return identity;
}

void printReceived(const std::string& document) {
    diag::console("RCV: ==================\n" + diag::hexLine(document) +
                  "=======================\n");
}

}  // namespace morva::link::handshake
