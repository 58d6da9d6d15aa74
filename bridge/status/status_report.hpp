#pragma once
// The three answers of the status listener, as texts: /status (JSON), /metrics (Prometheus
// text exposition format 0.0.4) and /healthz.

#include "bridge/status/bridge_status.hpp"

#include <string>

namespace morva::status {

// What the listener adds to the status record when it answers.
struct ReportContext {
    std::string version;  // the product version
    std::string build;    // the build identifier of the banner
    bool debugOn = false;
    // Log and console lines lost while nobody read the output.
    std::uint64_t logLinesDropped = 0;
    Clock::time_point now = Clock::now();
};

const char* stateName(LinkState state);

std::string statusJson(const BridgeStatus& status, const ReportContext& context);
std::string metricsText(const BridgeStatus& status, const ReportContext& context);

// 200 while the terminal link is up and requests can be written, 503 otherwise; the body
// names the state and, while no echo socket can be opened, why requests are dropped.
struct Health {
    unsigned code;
    std::string body;
};
Health health(const BridgeStatus& status);

}  // namespace morva::status
