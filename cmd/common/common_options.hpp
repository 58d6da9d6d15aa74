#pragma once
// The options both programs take besides their own: one parser, used by the Ethernet
// program's option reader and taken out of the serial program's words before those are judged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morva::cmd {

struct CommonOptions {
    // -bind ADDRESS: listen only there (default: all local addresses).
    std::optional<std::string> bind;
    // -allow-host NAME, repeatable: names browsers may reach the bridge by.
    std::vector<std::string> allowHosts;
    // -allow-origin ORIGIN, repeatable: pages elsewhere whose browsers may open "/echo".
    std::vector<std::string> allowOrigins;
    // -key-file FILE: the access key "/echo" and the page require.
    std::optional<std::string> keyFile;
    // -status ADDRESS:PORT: where the status listener serves.
    std::optional<std::string> status;
    // -tls-cert FILE, -tls-key FILE: the port answers TLS too, with this PEM pair.
    std::optional<std::string> tlsCert;
    std::optional<std::string> tlsKey;
    // -tls-only: plain connections from loopback addresses only.
    bool tlsOnly = false;
    // -tls-auto: a local authority and server certificate, kept in the working directory.
    bool tlsAuto = false;
    // -hold-answers SECONDS (1 to 3600): keep the terminal messages that cannot reach the ECR
    // for the next session, for at most that long. Off unless given.
    std::optional<int> holdAnswers;
    // -trace-limit BYTES: the size trace.log may reach before it is rotated to trace.log.1.
    std::optional<std::uint64_t> traceLimit;
    // -send-limit SECONDS (1 to 86400): how long a message to the ECR may go without the ECR
    // taking a byte before the session is ended.
    std::optional<int> sendLimit;
    // -version: print the version line and end with status 0.
    bool version = false;
};

// What one argument (and perhaps the next) did.
struct CommonOptionStep {
    enum class Kind { notCommon, taken, failed };
    Kind kind = Kind::notCommon;
    // taken: how many arguments were used (1 or 2).
    std::size_t used = 0;
    // failed: the message naming the problem (and the value, when that is what is wrong).
    std::string message;
};

// Reads args[at] as "-name", "--name", "-name=value" or "-name value" when it names one of
// the common options, storing it in options.
CommonOptionStep readCommonOption(const std::vector<std::string>& args, std::size_t at,
                                  CommonOptions& options);

// The usage listing's entries for the common options, in the Ethernet program's format.
std::string commonUsageText();

struct ExtractedOptions {
    CommonOptions options;
    // The words that are not common options, in their order.
    std::vector<std::string> rest;
    // A common option given wrong (no value, a value that will not do): the message naming it.
    std::optional<std::string> failure;
};

// The serial program's way: every common option is taken out wherever it stands.
ExtractedOptions extractCommonOptions(const std::vector<std::string>& words);

}  // namespace morva::cmd
