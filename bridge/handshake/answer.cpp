/*
 * The request and frame builders return empty text, readAnswer yields no answer without touching
 * the stream, judgeProbeAnswer accepts nothing, and the remaining two functions do nothing.
 */
#include "bridge/handshake/answer.hpp"

namespace handshake {

std::string probeRequest() {
    return {};
}
std::string probeFrame() {
    return {};
}
std::string identifyFrame() {
    return {};
}

boost::asio::awaitable<std::optional<std::string>> readAnswer(Stream&, const AnswerReading&,
                                                              const diag::StopWatch&) {
    co_return std::nullopt;
}

bool judgeProbeAnswer(const std::string&) {
    return false;
}
void judgeIdentifyAnswer(const std::string&) {}
void printReceived(const std::string&) {}

}  // namespace handshake
