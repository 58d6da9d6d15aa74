#include "cmd/common/serve_front.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/banner.hpp"
#include "cmd/common/program.hpp"
#include "front/buff_handler.hpp"

#include <charconv>
#include <cstdint>

namespace morva::cmd {

namespace {
// A whole positive decimal number, or nothing.
std::optional<std::uint64_t> positiveNumber(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

void badValue(const std::string& option, const std::string& text) {
    diag::log("invalid value \"" + text + "\" for flag -" + option);
}

boost::asio::awaitable<void> runLink(LinkLoop linkLoop) {
    if (auto fatal = co_await linkLoop()) {
        diag::fatal(*fatal);
    }
}

}  // namespace

std::optional<int> takeCommonOptions(const CommonOptions& options, SharedState& state,
                                     front::FrontContext& front) {
    if (options.version) {
        printVersion();
        return 0;
    }
    if (options.traceLimit) {
        auto bytes = positiveNumber(*options.traceLimit);
        if (!bytes) {
            badValue("trace-limit", *options.traceLimit);
            return 2;
        }
        state.tracer.setLimit(*bytes);
    }
    if (options.sendLimit) {
        auto seconds = positiveNumber(*options.sendLimit);
        if (!seconds || *seconds > 86400) {
            badValue("send-limit", *options.sendLimit);
            return 2;
        }
        front.limits.sendStall = std::chrono::seconds(*seconds);
    }
    front.bindAddress = options.bind.value_or("");
    for (const auto& name : options.allowHosts) {
        front.hosts.allow(name);
    }
    front.status = &state.status;
    state.statusAddress = options.status;
    return std::nullopt;
}

boost::asio::awaitable<void> serveFront(SharedState& state, front::FrontContext& front,
                                        std::string port, std::function<void()> afterWaitingLine) {
    spawnTask(state.io.get_executor(),
              front::BuffHandler(state.queue, state.session, front.status));
    const std::string address = front.bindAddress.empty() ? "*" : front.bindAddress;
    diag::log("Socket waiting connection on " + address + " : " + port);
    if (afterWaitingLine) {
        afterWaitingLine();
    }
    const boost::system::error_code ec = co_await front::serveHttp(port, front);
    diag::fatal(ec.message());
}

boost::asio::awaitable<void> serveIdentified(SharedState& state,
                                             const link::handshake::Identity& identity,
                                             LinkLoop linkLoop, front::FrontContext& front,
                                             std::string port,
                                             std::function<void()> afterWaitingLine) {
    if (identity.fatal) {
        diag::fatal(*identity.fatal);
    }
    state.status.link.vendor = identity.vendor;
    state.status.link.model = identity.model;
    spawnTask(state.io.get_executor(), runLink(std::move(linkLoop)));
    co_await serveFront(state, front, std::move(port), std::move(afterWaitingLine));
}

}  // namespace morva::cmd
