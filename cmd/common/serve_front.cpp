#include "cmd/common/serve_front.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/banner.hpp"
#include "cmd/common/program.hpp"
#include "front/buff_handler.hpp"
#include "front/errors.hpp"

#include <boost/asio/error.hpp>

namespace morva::cmd {

namespace {
boost::asio::awaitable<void> runLink(LinkLoop linkLoop) {
    if (auto fatal = co_await linkLoop()) {
        diag::fatal(*fatal, diag::FatalKind::terminalNotFound);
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
        state.tracer.setLimit(*options.traceLimit);
    }
    if (options.sendLimit) {
        front.limits.sendStall = std::chrono::seconds(*options.sendLimit);
    }
    front.bindAddress = options.bind.value_or("");
    for (const auto& name : options.allowHosts) {
        front.hosts.allow(name);
    }
    for (const auto& text : options.allowOrigins) {
        // The parser has judged each already.
        if (auto parsed = front::parseAllowedOrigin(text); parsed.origin) {
            front.origins.add(std::move(*parsed.origin));
        }
    }
    if (options.keyFile) {
        std::string problem;
        front.keys.key = front::AccessKey::load(*options.keyFile, problem);
        if (!front.keys.key) {
            diag::log(problem);
            return 1;
        }
        state.status.keyRequired = true;
    }
    front.status = &state.status;
    if (options.holdAnswers) {
        state.held.emplace(state.io.get_executor(), std::chrono::seconds(*options.holdAnswers),
                           &state.status);
        front.held = &*state.held;
    }
    state.statusAddress = options.status;
    return std::nullopt;
}

boost::asio::awaitable<void> serveFront(SharedState& state, front::FrontContext& front,
                                        std::string port, std::function<void()> afterWaitingLine) {
    spawnTask(state.io.get_executor(),
              front::BuffHandler(state.queue, state.session, front.status, front.held));
    const std::string address = front.bindAddress.empty() ? "*" : front.bindAddress;
    diag::log("Socket waiting connection on " + address + " : " + port);
    if (afterWaitingLine) {
        afterWaitingLine();
    }
    const boost::system::error_code ec = co_await front::serveHttp(port, front);
    diag::fatal(ec.message(), servingFailureKind(ec));
}

diag::FatalKind servingFailureKind(const boost::system::error_code& ec) {
    if (ec == boost::asio::error::address_in_use || ec == boost::asio::error::access_denied) {
        return diag::FatalKind::portBusy;
    }
    if (ec == front::errc::badPort || ec == front::errc::badBindAddress ||
        ec == boost::asio::error::invalid_argument ||
        ec == boost::system::errc::address_not_available) {
        return diag::FatalKind::badArguments;
    }
    return diag::FatalKind::other;
}

boost::asio::awaitable<void> serveIdentified(SharedState& state,
                                             const link::handshake::Identity& identity,
                                             LinkLoop linkLoop, front::FrontContext& front,
                                             std::string port,
                                             std::function<void()> afterWaitingLine) {
    if (identity.fatal) {
        diag::fatal(*identity.fatal, diag::FatalKind::terminalNotFound);
    }
    state.status.link.vendor = identity.vendor;
    state.status.link.model = identity.model;
    spawnTask(state.io.get_executor(), runLink(std::move(linkLoop)));
    co_await serveFront(state, front, std::move(port), std::move(afterWaitingLine));
}

}  // namespace morva::cmd
