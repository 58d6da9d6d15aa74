#include "bridge/status/status_report.hpp"
#include "util/net.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace morva::status {

namespace {

// RFC 3339 in UTC with milliseconds; null before the first time it was set.
json::value timestamp(Clock::time_point when) {
    if (when == Clock::time_point{}) {
        return nullptr;
    }
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(when);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss time{ms - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()),
                  int(time.subseconds().count()));
    return json::string(text);
}

double secondsSinceEpoch(Clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return to < from ? 0.0 : std::chrono::duration<double>(to - from).count();
}

// Shortest text that reads back as the same double, as Prometheus expects.
std::string number(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// A label value in the exposition format: backslash, quote and line feed escaped.
std::string labelValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Bucket bounds as client libraries write them: 0.0001, not 1e-04.
std::string bound(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
    return std::string(text, result.ptr);
}

class Exposition {
  public:
    void family(const char* name, const char* type, const char* help) {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += help;
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    void sample(std::string_view name, std::string_view labels, const std::string& value) {
        text_ += name;
        if (!labels.empty()) {
            text_ += '{';
            text_ += labels;
            text_ += '}';
        }
        text_ += ' ';
        text_ += value;
        text_ += '\n';
    }
    void single(const char* name, const char* type, const char* help, const std::string& value) {
        family(name, type, help);
        sample(name, "", value);
    }
    void histogram(const std::string& name, const char* help, const Histogram& h) {
        family(name.c_str(), "histogram", help);
        for (std::size_t i = 0; i < Histogram::bounds.size(); ++i) {
            sample(name + "_bucket", "le=\"" + bound(Histogram::bounds[i]) + "\"",
                   number(h.bucket(i)));
        }
        sample(name + "_bucket", "le=\"+Inf\"", number(h.count()));
        sample(name + "_sum", "", number(h.sum()));
        sample(name + "_count", "", number(h.count()));
    }
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

}  // namespace

const char* stateName(LinkState state) {
    switch (state) {
        case LinkState::detecting:
            return "detecting";
        case LinkState::up:
            return "up";
        case LinkState::reconnecting:
            return "reconnecting";
        case LinkState::down:
            return "down";
    }
    return "down";
}

std::string statusJson(const BridgeStatus& status, const ReportContext& context) {
    const Counters& c = status.counters;
    json::object link{
        {"state", stateName(status.link.state)},
        {"since", timestamp(status.link.since)},
        {"address", status.link.address},
        {"vendor", status.link.vendor},
        {"model", status.link.model},
    };
    json::object counters{
        {"framesWritten", c.framesWritten},
        {"writeFailures", c.writeFailures},
        {"refusedBusy", c.refusedBusy},
        {"refusedNotAdmitted", c.refusedNotAdmitted},
        {"messagesForwarded", c.messagesForwarded},
        {"reconnects", c.reconnects},
        {"linkLosses", c.linkLosses},
        {"oversizedDropped", c.oversizedDropped},
        {"logLinesDropped", context.logLinesDropped},
    };
    json::value lastError = nullptr;
    if (!status.lastError.empty()) {
        lastError = json::object{{"text", status.lastError}, {"at", timestamp(status.lastErrorAt)}};
    }
    const UpgradesRefused& r = c.upgradesRefused;
    json::object session{
        {"open", status.sessionOpen},
        {"since", status.sessionOpen ? timestamp(status.sessionSince) : json::value(nullptr)},
        {"served", c.sessionsServed},
        {"keyRequired", status.keyRequired},
        {"upgradesRefused", json::object{{"origin", r.origin},
                                         {"host", r.host},
                                         {"keyMissing", r.keyMissing},
                                         {"keyWrong", r.keyWrong},
                                         {"rateLimited", r.rateLimited},
                                         {"queueFull", r.queueFull}}},
    };
    const HeldCounters& h = status.held;
    json::object held{
        {"seconds", h.seconds},
        {"now", h.now},
        {"deliveredLate", h.deliveredLate},
        {"droppedByAge", h.droppedByAge},
        {"droppedByBounds", h.droppedByBounds},
    };
    json::object report{
        {"program", status.program},
        {"version", context.version},
        {"build", context.build},
        {"started", timestamp(status.started)},
        {"uptimeSeconds", static_cast<std::int64_t>(secondsBetween(status.started, context.now))},
        {"link", std::move(link)},
        {"counters", std::move(counters)},
        {"lastError", std::move(lastError)},
        {"echoSocketError", status.echoSocketError.empty()
                                ? json::value(nullptr)
                                : json::value(json::string(status.echoSocketError))},
        {"session", std::move(session)},
        {"held", std::move(held)},
        {"debug", context.debugOn},
    };
    if (status.certificate) {
        json::array names;
        for (const auto& name : status.certificate->names) {
            names.emplace_back(name);
        }
        report["tls"] = json::object{{"subject", status.certificate->subject},
                                     {"names", std::move(names)},
                                     {"notAfter", timestamp(status.certificate->notAfter)}};
    }
    return json::serialize(report) + "\n";
}

std::string metricsText(const BridgeStatus& status, const ReportContext& context) {
    const Counters& c = status.counters;
    Exposition out;
    out.family("morva_build_info", "gauge", "Version and build of the running bridge.");
    out.sample("morva_build_info",
               "program=\"" + labelValue(status.program) + "\",version=\"" +
                   labelValue(context.version) + "\",build=\"" + labelValue(context.build) + "\"",
               "1");
    out.single("morva_start_time_seconds", "gauge", "Start of the process, seconds since 1970.",
               number(secondsSinceEpoch(status.started)));
    out.single("morva_link_up", "gauge", "1 while the terminal link is up.",
               status.link.state == LinkState::up ? "1" : "0");
    out.family("morva_link_state", "gauge", "The terminal link's state: 1 for the current one.");
    for (LinkState s :
         {LinkState::detecting, LinkState::up, LinkState::reconnecting, LinkState::down}) {
        out.sample("morva_link_state", std::string("state=\"") + stateName(s) + "\"",
                   status.link.state == s ? "1" : "0");
    }
    out.single("morva_link_state_since_seconds", "gauge",
               "When the link entered its state, seconds since 1970.",
               number(secondsSinceEpoch(status.link.since)));
    out.single("morva_session_open", "gauge", "1 while an ECR session is open.",
               status.sessionOpen ? "1" : "0");
    out.single("morva_debug_on", "gauge", "1 while tracing to trace.log is on.",
               context.debugOn ? "1" : "0");
    out.single("morva_frames_written_total", "counter", "Frames written whole to the terminal.",
               number(c.framesWritten));
    out.single("morva_write_failures_total", "counter",
               "Frames that could not be written to the terminal.", number(c.writeFailures));
    out.family("morva_requests_refused_total", "counter", "ECR requests not sent to the terminal.");
    out.sample("morva_requests_refused_total", "reason=\"busy\"", number(c.refusedBusy));
    out.sample("morva_requests_refused_total", "reason=\"not_admitted\"",
               number(c.refusedNotAdmitted));
    out.single("morva_terminal_messages_forwarded_total", "counter",
               "Terminal messages sent on to the ECR.", number(c.messagesForwarded));
    out.single("morva_terminal_messages_held", "gauge",
               "Terminal messages kept for the next ECR session (-hold-answers).",
               number(status.held.now));
    out.single("morva_terminal_messages_delivered_late_total", "counter",
               "Kept terminal messages delivered to a later ECR session.",
               number(status.held.deliveredLate));
    out.family("morva_terminal_messages_held_dropped_total", "counter",
               "Kept terminal messages dropped undelivered.");
    out.sample("morva_terminal_messages_held_dropped_total", "reason=\"age\"",
               number(status.held.droppedByAge));
    out.sample("morva_terminal_messages_held_dropped_total", "reason=\"bounds\"",
               number(status.held.droppedByBounds));
    out.single("morva_reconnects_total", "counter", "Reconnections of the terminal link.",
               number(c.reconnects));
    out.single("morva_link_losses_total", "counter", "Times the terminal link was lost.",
               number(c.linkLosses));
    out.single("morva_sessions_served_total", "counter", "ECR sessions served.",
               number(c.sessionsServed));
    out.single("morva_terminal_messages_oversized_total", "counter",
               "Terminal messages over the framer's bound, dropped.", number(c.oversizedDropped));
    out.single("morva_log_lines_dropped_total", "counter",
               "Log and console lines dropped while nobody read the output.",
               number(context.logLinesDropped));
    out.single("morva_key_required", "gauge", "1 when ECR upgrades need the access key.",
               status.keyRequired ? "1" : "0");
    const UpgradesRefused& r = c.upgradesRefused;
    out.family("morva_upgrades_refused_total", "counter",
               "ECR WebSocket upgrades refused before a session.");
    for (const auto& [reason, value] :
         {std::pair{"origin", r.origin}, std::pair{"host", r.host},
          std::pair{"key_missing", r.keyMissing}, std::pair{"key_wrong", r.keyWrong},
          std::pair{"rate_limited", r.rateLimited}, std::pair{"queue_full", r.queueFull}}) {
        out.sample("morva_upgrades_refused_total", std::string("reason=\"") + reason + "\"",
                   number(value));
    }
    out.single("morva_last_error_time_seconds", "gauge",
               "When the link or write path last failed, seconds since 1970 (0: never).",
               status.lastError.empty() ? "0" : number(secondsSinceEpoch(status.lastErrorAt)));
    if (status.certificate) {
        out.single("morva_tls_certificate_expiry_seconds", "gauge",
                   "When the ECR port's TLS certificate expires, seconds since 1970.",
                   number(secondsSinceEpoch(status.certificate->notAfter)));
    }
    out.histogram("morva_echo_round_trip_seconds", "ICMP echo round trip before a write.",
                  status.echoRoundTrip);
    out.histogram("morva_write_duration_seconds", "ECR to terminal write time of one frame.",
                  status.writeTime);
    return out.take();
}

Health health(const BridgeStatus& status) {
    const std::string state = stateName(status.link.state);
    if (!status.echoSocketError.empty()) {
        // The link may stand, but every request is dropped.
        return {503,
                state + ": ICMP echo socket cannot be opened (" + status.echoSocketError + ")\n"};
    }
    if (status.link.state == LinkState::up) {
        return {200, state + "\n"};
    }
    return {503, state + "\n"};
}

}  // namespace morva::status
