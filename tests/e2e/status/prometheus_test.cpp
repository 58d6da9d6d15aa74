// A real Prometheus server (Debian's binary, run directly) scrapes a running bridge and
// answers a query for its link.

#include "tests/e2e/status/status_bridge.hpp"

#include <fstream>

namespace statuse2e {
namespace {

TEST_F(StatusBridge, PrometheusScrapesTheBridge) {
    ASSERT_EQ(std::system("command -v prometheus >/dev/null"), 0)
        << "prometheus is missing: make test installs Debian's prometheus package";
    startBridge();
    ASSERT_TRUE(terminal_->waitConnections(3, 20s));

    const auto config = dir_.path() / "prometheus.yml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Prometheus starts. A one-second interval brings the first sample soon.
    std::ofstream(config) << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                          << "scrape_configs:\n  - job_name: morva\n    static_configs:\n"
                          << "      - targets: ['127.0.0.1:" << statusPort_ << "']\n";
    const std::uint16_t webPort = testsupport::freeTcpPort();
    testsupport::ProcessOptions options;
    options.program = "prometheus";
    options.args = {"--config.file=" + config.string(),
                    "--storage.tsdb.path=" + (dir_.path() / "data").string(),
                    "--web.listen-address=127.0.0.1:" + std::to_string(webPort)};
    options.workingDir = dir_.path();
    testsupport::Process prometheus(options);

    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The query is the URL-encoded form of morva_link_up{job="morva"}, where the job label
        // comes from job_name in the file above.
        const auto response = testsupport::httpGet(
            webPort, "/api/v1/query?query=morva_link_up%7Bjob%3D%22morva%22%7D");
        if (!response.ec && response.status == 200) {
            answer = response.body;
            const auto v = boost::json::parse(answer);
            const auto& result = v.at("data").at("result").as_array();
            // The result is empty until a scrape has been stored, so an empty one means trying
            // again. A sample's value is a pair of time and text, hence the comparison of element
            // 1 with a string.
            if (!result.empty()) {
                EXPECT_EQ(result.at(0).at("value").at(1), "1") << answer;
                return;
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    // Reached only when 60 seconds passed without a sample. answer then holds the last reply with
    // status 200, or nothing if none came.
    FAIL() << "no sample of morva_link_up: " << answer << "\n" << prometheus.err();
}

}  // namespace
}  // namespace statuse2e
