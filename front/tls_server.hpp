#pragma once
// The certificate and key the ECR port answers TLS with (-tls-cert, -tls-key): read and
// checked at start, looked at again when the files change, so that new connections get a
// renewed pair while the current session goes on.

#include "bridge/status/bridge_status.hpp"

#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct x509_st;

namespace morva::front {

// A certificate's subject alternative names, DNS and IP, as text.
std::vector<std::string> alternativeNames(x509_st* certificate);

struct TlsFiles {
    std::string certificate;  // PEM: the leaf, then the chain, if any
    std::string key;          // PEM: an unencrypted RSA or EC key
};

// What /status and /metrics show of the certificate in use.
struct CertificateFacts {
    std::string subject;             // the subject's common name, or the whole name
    std::vector<std::string> names;  // the subject alternative names, DNS and IP
    std::chrono::system_clock::time_point notAfter;
};

struct TlsPair {
    std::shared_ptr<boost::asio::ssl::context> context;
    CertificateFacts facts;
};

// Reads both files into a server context: TLS 1.2 and 1.3 only, the library's default
// ciphers, no renegotiation, no compression. A failure is a text naming the file and the
// reason: unreadable, no certificate or key in it, an encrypted key, a key that is not the
// certificate's, a certificate expired at `now`.
std::variant<TlsPair, std::string> loadTlsPair(const TlsFiles& files,
                                               std::chrono::system_clock::time_point now);

class TlsServer {
  public:
    using Clock = std::chrono::steady_clock;

    TlsServer(TlsFiles files, TlsPair pair);

    // The context for a new connection. At most every `checkEvery` it looks at the files'
    // modification times; when either changed it loads the pair again, keeping the current
    // one (with a log line naming the file and the reason) when the new one does not load.
    // Warns in the log, at most once a day, while fewer than 30 days are left. The program
    // also calls it every few minutes, so that the warning does not wait for a connection.
    std::shared_ptr<boost::asio::ssl::context> current();

    const CertificateFacts& facts() const { return pair_.facts; }
    const TlsFiles& files() const { return files_; }

    // The expiry warning for `facts`, if fewer than 30 days are left at `now`.
    static std::optional<std::string> expiryWarning(const TlsFiles& files,
                                                    const CertificateFacts& facts,
                                                    std::chrono::system_clock::time_point now);

    std::chrono::milliseconds checkEvery{2000};

    // Where /status and /metrics read the pair in use; kept up to date from here on.
    void publishTo(status::BridgeStatus* status);

  private:
    TlsFiles files_;
    TlsPair pair_;
    std::filesystem::file_time_type certificateTime_{};
    std::filesystem::file_time_type keyTime_{};
    Clock::time_point lastCheck_;
    std::optional<std::chrono::system_clock::time_point> lastWarned_;
    status::BridgeStatus* status_ = nullptr;

    void publish();

    void warnIfExpiring();
};

}  // namespace morva::front
