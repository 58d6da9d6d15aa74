#include "cmd/common/serve_front.hpp"

#include "bridge/diag/log.hpp"
#include "cmd/common/banner.hpp"
#include "cmd/common/program.hpp"
#include "front/buff_handler.hpp"
#include "front/errors.hpp"
#include "front/local_authority.hpp"
#include "front/tls_server.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <variant>

namespace morva::cmd {

namespace {

// A pair that does not load ends the start with status 1 and one line saying why.
// A start-up mistake: one line on standard error, as the command line's own mistakes get.
void startError(const std::string& text) {
    std::cerr << text << std::endl;
}

std::optional<int> takeTlsOptions(const CommonOptions& options, SharedState& state,
                                  front::FrontContext& front) {
    if (options.tlsAuto && (options.tlsCert || options.tlsKey)) {
        startError("-tls-auto makes its own certificate: give it without -tls-cert and -tls-key");
        return 1;
    }
    std::optional<front::TlsFiles> files;
    if (options.tlsAuto) {
        auto made = front::prepareLocalCertificates(
            std::filesystem::current_path(), front::thisMachine(), std::chrono::system_clock::now(),
            [](std::string line) { diag::log(line); });
        if (auto* failure = std::get_if<std::string>(&made)) {
            startError(*failure);
            return 1;
        }
        auto& local = std::get<front::LocalCertificates>(made);
        files = local.files;
        front.authorityPem = std::move(local.authorityPem);
    } else if (!options.tlsCert && !options.tlsKey) {
        if (options.tlsOnly) {
            startError("-tls-only needs -tls-cert and -tls-key, or -tls-auto");
            return 1;
        }
        return std::nullopt;
    } else if (!options.tlsKey) {
        startError("-tls-cert needs -tls-key (the certificate's key)");
        return 1;
    } else if (!options.tlsCert) {
        startError("-tls-key needs -tls-cert (the key's certificate)");
        return 1;
    } else {
        files = front::TlsFiles{*options.tlsCert, *options.tlsKey};
    }
    auto loaded = front::loadTlsPair(*files, std::chrono::system_clock::now());
    if (auto* failure = std::get_if<std::string>(&loaded)) {
        startError(*failure);
        return 1;
    }
    state.tls = std::make_unique<front::TlsServer>(std::move(*files),
                                                   std::move(std::get<front::TlsPair>(loaded)));
    state.tls->publishTo(&state.status);
    front.tls = state.tls.get();
    front.tlsOnly = options.tlsOnly;
    return std::nullopt;
}

// The certificate files are looked at on new connections; this looks at them also while none
// come, so that the daily expiry warning and a renewed pair are not left waiting for one.
boost::asio::awaitable<void> watchCertificate(front::TlsServer& tls) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
        timer.expires_after(std::chrono::minutes(10));
        co_await timer.async_wait(boost::asio::use_awaitable);
        (void)tls.current();
    }
}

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
    state.forwarder.attach(front.status, front.held);
    state.statusAddress = options.status;
    if (auto status = takeTlsOptions(options, state, front)) {
        return status;
    }
    return std::nullopt;
}

boost::asio::awaitable<void> serveFront(SharedState& state, front::FrontContext& front,
                                        std::string port, std::function<void()> afterWaitingLine) {
    if (state.tls) {
        spawnTask(state.io.get_executor(), watchCertificate(*state.tls));
    }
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
