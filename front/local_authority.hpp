#pragma once
// -tls-auto: a small certificate authority of this machine's own and a server certificate
// from it, kept in the working directory and renewed as needed at start, for shops without a
// PKI of their own. The authority is name-constrained to this machine's names, localhost and
// the loopback and private address ranges, so that its key, if stolen, signs for no public
// site; a new address of the till inside the shop's network needs no new authority.

#include "front/tls_server.hpp"

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace morva::front {

struct MachineIdentity {
    std::vector<std::string> names;                   // host name and fully qualified name
    std::vector<boost::asio::ip::address> addresses;  // non-loopback ones
};

// The files, in the working directory.
inline constexpr const char* authorityCertificateFile = "morva-ca.crt";
inline constexpr const char* authorityDerFile = "morva-ca.der";
inline constexpr const char* authorityKeyFile = "morva-ca.key";
inline constexpr const char* serverCertificateFile = "morva-tls.crt";
inline constexpr const char* serverKeyFile = "morva-tls.key";

struct LocalCertificates {
    TlsFiles files;            // the server certificate and key
    std::string authorityPem;  // served at /ca.crt
};

// Reuses or makes the authority (10 years) and the server certificate (397 days: what
// browsers accept) in `dir`. The server certificate is made again when it is missing, not
// the authority's, has fewer than 30 days left at `now`, or names other names or addresses
// than `machine` and localhost, 127.0.0.1 and ::1; the authority when it is missing,
// expired, or does not cover the machine's names. Each file made is logged through `log`.
// A failure (a folder that cannot be written) is a text saying which file and why.
std::variant<LocalCertificates, std::string> prepareLocalCertificates(
    const std::filesystem::path& dir, const MachineIdentity& machine,
    std::chrono::system_clock::time_point now, const std::function<void(std::string)>& log);

// This machine's names (host name and canonical name) and its non-loopback addresses.
MachineIdentity thisMachine();

}  // namespace morva::front
