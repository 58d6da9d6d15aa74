// The texts of /status, /metrics and /healthz for a status record.

#include "bridge/status/status_report.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <string>

namespace {

namespace json = boost::json;
using morva::status::BridgeStatus;
using morva::status::Clock;
using morva::status::LinkState;
using namespace std::chrono_literals;

// 2026-12-31T10:00:00Z
const Clock::time_point noon = Clock::time_point(1798711200s);

// Returned by value, so a test can change its own record without touching another's. The last
// error and the echo socket error are left as BridgeStatus starts them; tests that need either set
// it themselves.
BridgeStatus sample() {
    BridgeStatus s;
    s.program = "morva-json-eth";
    s.started = noon;
    s.link.state = LinkState::up;
    // The half second shows that fractions survive: /status prints 10:00:02.500Z and /metrics
    // prints 1798711202.5.
    s.link.since = noon + 2500ms;
    s.link.address = "10.0.0.5:2000";
    // The quotes inside the name make the JSON writer escape them; unescaped, the parse in the
    // JSON tests would fail.
    s.link.vendor = "Vendor \"A\"";
    s.link.model = "M1";
    s.counters.framesWritten = 7;
    s.counters.writeFailures = 1;
    s.counters.refusedBusy = 2;
    s.counters.refusedNotAdmitted = 3;
    s.counters.messagesForwarded = 9;
    s.counters.reconnects = 1;
    s.counters.linkLosses = 1;
    s.counters.sessionsServed = 4;
    s.sessionOpen = true;
    s.sessionSince = noon + 60s;
    s.held.seconds = 30;
    s.held.now = 2;
    s.held.deliveredLate = 5;
    s.held.droppedByAge = 1;
    s.held.droppedByBounds = 6;
    // Two round trips that land in different buckets: 40us is within le="0.0001", 3ms is above
    // 0.0025 and first counts in le="0.005". Their sum is 0.00304 seconds.
    s.echoRoundTrip.observe(40us);
    s.echoRoundTrip.observe(3ms);
    // A single write, expected in the bucket le="0.00025".
    s.writeTime.observe(150us);
    return s;
}

// The report's moment is fixed here instead of being read from the clock, so the uptime is exact:
// started at noon, now noon + 3723s, hence 3723 seconds.
morva::status::ReportContext context() {
    morva::status::ReportContext c;
    c.version = "1.1.0";
    c.build = "27012021";
    c.debugOn = true;
    c.now = noon + 3723s;
    return c;
}

// The text is parsed back and read by key, so neither the order of the members nor the spacing
// matters to this test.
TEST(StatusJson, CarriesTheLinkTheCountersAndTheSession) {
    BridgeStatus s = sample();
    s.linkError("conn.Read: EOF");
    // Set after linkError, so that the report shows a known moment: noon + 90s is 10:01:30.000Z.
    s.lastErrorAt = noon + 90s;
    const json::value v = json::parse(morva::status::statusJson(s, context()));
    const json::object& o = v.as_object();
    EXPECT_EQ(o.at("program"), "morva-json-eth");
    EXPECT_EQ(o.at("version"), "1.1.0");
    EXPECT_EQ(o.at("build"), "27012021");
    EXPECT_EQ(o.at("started"), "2026-12-31T10:00:00.000Z");
    EXPECT_EQ(o.at("uptimeSeconds"), 3723);
    EXPECT_EQ(o.at("debug"), true);
    const json::object& link = o.at("link").as_object();
    EXPECT_EQ(link.at("state"), "up");
    EXPECT_EQ(link.at("since"), "2026-12-31T10:00:02.500Z");
    EXPECT_EQ(link.at("address"), "10.0.0.5:2000");
    EXPECT_EQ(link.at("vendor"), "Vendor \"A\"");
    EXPECT_EQ(link.at("model"), "M1");
    const json::object& counters = o.at("counters").as_object();
    EXPECT_EQ(counters.at("framesWritten"), 7);
    EXPECT_EQ(counters.at("writeFailures"), 1);
    EXPECT_EQ(counters.at("refusedBusy"), 2);
    EXPECT_EQ(counters.at("refusedNotAdmitted"), 3);
    EXPECT_EQ(counters.at("messagesForwarded"), 9);
    EXPECT_EQ(counters.at("reconnects"), 1);
    EXPECT_EQ(counters.at("linkLosses"), 1);
    EXPECT_EQ(o.at("lastError").at("text"), "conn.Read: EOF");
    EXPECT_EQ(o.at("lastError").at("at"), "2026-12-31T10:01:30.000Z");
    EXPECT_EQ(o.at("session").at("open"), true);
    EXPECT_EQ(o.at("session").at("since"), "2026-12-31T10:01:00.000Z");
    EXPECT_EQ(o.at("session").at("served"), 4);
    const json::object& held = o.at("held").as_object();
    EXPECT_EQ(held.at("seconds"), 30);
    EXPECT_EQ(held.at("now"), 2);
    EXPECT_EQ(held.at("deliveredLate"), 5);
    EXPECT_EQ(held.at("droppedByAge"), 1);
    EXPECT_EQ(held.at("droppedByBounds"), 6);
}

// A missing value is expected as a JSON null under its usual key; at() would throw if the key were
// left out.
TEST(StatusJson, NoErrorYetAndNoSessionAreNull) {
    BridgeStatus s = sample();
    // sessionSince still holds noon + 60s from sample(). The report must go by the open flag and
    // give null, not the time of a session that has ended.
    s.sessionOpen = false;
    const json::value v = json::parse(morva::status::statusJson(s, context()));
    EXPECT_TRUE(v.at("lastError").is_null());
    EXPECT_TRUE(v.at("echoSocketError").is_null());
    EXPECT_TRUE(v.at("session").at("since").is_null());
    EXPECT_EQ(v.at("session").at("open"), false);
}

// These names are also the state labels in /metrics and the bodies of /healthz, so renaming one
// changes what readers of all three see.
TEST(StatusJson, EveryLinkStateHasItsName) {
    const std::pair<LinkState, const char*> cases[] = {{LinkState::detecting, "detecting"},
                                                       {LinkState::up, "up"},
                                                       {LinkState::reconnecting, "reconnecting"},
                                                       {LinkState::down, "down"}};
    for (const auto& [state, name] : cases) {
        BridgeStatus s = sample();
        s.link.state = state;
        const json::value v = json::parse(morva::status::statusJson(s, context()));
        EXPECT_EQ(v.at("link").at("state"), name);
    }
}

// Finds a whole line only: "morva_link_up 1" is not found in "morva_link_up 10". The newline put
// before the text lets its first line match too, and the last line matches only if it ends with a
// newline.
bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// Each listed line must be present, in whatever order; further lines do not fail the test.
// Histogram buckets are cumulative: the 40us observation counts in every bucket from 0.0001 up, so
// le="0.005" shows 2 once 3ms joins it. With no error recorded, the last error time is 0.
TEST(MetricsText, FamiliesWithTypesAndValues) {
    const std::string text = morva::status::metricsText(sample(), context());
    const char* lines[] = {
        "# TYPE morva_link_up gauge",
        "morva_link_up 1",
        "morva_link_state{state=\"detecting\"} 0",
        "morva_link_state{state=\"up\"} 1",
        "morva_link_state_since_seconds 1798711202.5",
        "morva_session_open 1",
        "morva_debug_on 1",
        "morva_start_time_seconds 1798711200",
        "morva_build_info{program=\"morva-json-eth\",version=\"1.1.0\",build=\"27012021\"} 1",
        "# TYPE morva_frames_written_total counter",
        "morva_frames_written_total 7",
        "morva_write_failures_total 1",
        "morva_requests_refused_total{reason=\"busy\"} 2",
        "morva_requests_refused_total{reason=\"not_admitted\"} 3",
        "morva_terminal_messages_forwarded_total 9",
        "# TYPE morva_terminal_messages_held gauge",
        "morva_terminal_messages_held 2",
        "morva_terminal_messages_delivered_late_total 5",
        "morva_terminal_messages_held_dropped_total{reason=\"age\"} 1",
        "morva_terminal_messages_held_dropped_total{reason=\"bounds\"} 6",
        "morva_reconnects_total 1",
        "morva_link_losses_total 1",
        "morva_sessions_served_total 4",
        "morva_last_error_time_seconds 0",
        "# TYPE morva_echo_round_trip_seconds histogram",
        "morva_echo_round_trip_seconds_bucket{le=\"0.0001\"} 1",
        "morva_echo_round_trip_seconds_bucket{le=\"0.0025\"} 1",
        "morva_echo_round_trip_seconds_bucket{le=\"0.005\"} 2",
        "morva_echo_round_trip_seconds_bucket{le=\"+Inf\"} 2",
        "morva_echo_round_trip_seconds_sum 0.00304",
        "morva_echo_round_trip_seconds_count 2",
        "morva_write_duration_seconds_bucket{le=\"0.00025\"} 1",
        "morva_write_duration_seconds_count 1",
    };
    for (const char* line : lines) {
        // The full text is printed on failure, since the missing line alone would not show what
        // stood in its place.
        EXPECT_TRUE(hasLine(text, line)) << line << "\nin:\n" << text;
    }
    // The text format wants a newline after the last line as well.
    EXPECT_EQ(text.back(), '\n');
}

// Quote, backslash and newline have to be escaped inside a label value. A raw newline would split
// the sample in two, and a raw quote would end the value early.
TEST(MetricsText, LabelValuesAreEscaped) {
    BridgeStatus s = sample();
    // The value itself is a, quote, b, backslash, c, newline, d; the expected line shows each of
    // the three special characters as a backslash pair.
    s.program = "a\"b\\c\nd";
    const std::string text = morva::status::metricsText(s, context());
    EXPECT_TRUE(hasLine(text,
                        "morva_build_info{program=\"a\\\"b\\\\c\\nd\",version=\"1.1.0\","
                        "build=\"27012021\"} 1"))
        << text;
}

// The code is for probes that look at the status alone, the body tells a person which state it
// was. Reconnecting counts as unhealthy although the link may come back by itself.
TEST(Health, OnlyAnUpLinkIsHealthy) {
    const std::tuple<LinkState, unsigned, const char*> cases[] = {
        {LinkState::detecting, 503, "detecting\n"},
        {LinkState::up, 200, "up\n"},
        {LinkState::reconnecting, 503, "reconnecting\n"},
        {LinkState::down, 503, "down\n"}};
    for (const auto& [state, code, body] : cases) {
        BridgeStatus s = sample();
        s.link.state = state;
        const morva::status::Health h = morva::status::health(s);
        EXPECT_EQ(h.code, code);
        EXPECT_EQ(h.body, body);
    }
}

// A link that stands is no help while no echo socket opens: every request is dropped.
TEST(Health, NoEchoSocketIsUnhealthyAndSaysWhy) {
    // Two states, because the socket error must turn the 200 of an up link into 503 and must also
    // add its reason where the code would be 503 anyway.
    for (LinkState state : {LinkState::up, LinkState::reconnecting}) {
        BridgeStatus s = sample();
        s.link.state = state;
        s.echoSocketError = "Permission denied";
        const morva::status::Health h = morva::status::health(s);
        EXPECT_EQ(h.code, 503u);
        // The state name still comes first, so the body tells the link's condition and the
        // socket's apart.
        EXPECT_EQ(h.body, std::string(morva::status::stateName(state)) +
                              ": ICMP echo socket cannot be opened (Permission denied)\n");
        // The same record carries the bare reason in /status, without the sentence that /healthz
        // puts around it.
        const json::value v = json::parse(morva::status::statusJson(s, context()));
        EXPECT_EQ(v.at("echoSocketError"), "Permission denied");
    }
}

// A repeated enter with the current state must not restart the time, or since would tell when the
// state was last reported instead of when it began.
TEST(LinkStatus, SinceMovesOnlyWithTheState) {
    morva::status::LinkStatus link;
    link.since = noon;
    // A fresh LinkStatus is already detecting, so this call changes nothing and noon stays.
    link.enter(LinkState::detecting);
    EXPECT_EQ(link.since, noon);
    link.enter(LinkState::up);
    // enter is given no time, so the test can only tell that since has left noon, not which moment
    // it now holds.
    EXPECT_NE(link.since, noon);
    EXPECT_EQ(link.state, LinkState::up);
}

}  // namespace
