/*
 * Turns a PEM certificate and key into a TLS server context and keeps that context current.
 * loadTlsPair builds a new context on each call, so a load that fails leaves the pair in use
 * untouched. TlsServer holds the last pair that loaded, and current() replaces it after a change
 * of the files' times, then publishes its facts. Contexts are handed out as shared pointers, so a
 * replaced one lives as long as a holder keeps it. Nothing here locks, so calls on one TlsServer
 * must not overlap.
 */
#include "front/tls_server.hpp"

#include "bridge/diag/log.hpp"
#include "front/openssl_handles.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace morva::front {

// The decoded list belongs to this function and is freed at the end, after the names are copied
// out. A certificate without the extension gives an empty result, and kinds other than DNS and IP
// are skipped.
std::vector<std::string> alternativeNames(X509* leaf) {
    std::vector<std::string> found;
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
    if (names == nullptr) {
        return found;
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = name->d.dNSName;
            found.emplace_back(reinterpret_cast<const char*>(dns->data),
                               static_cast<std::size_t>(dns->length));
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            if (ip->length == 4) {
                boost::asio::ip::address_v4::bytes_type bytes;
                std::copy_n(ip->data, 4, bytes.begin());
                found.push_back(boost::asio::ip::address_v4(bytes).to_string());
            } else if (ip->length == 16) {
                boost::asio::ip::address_v6::bytes_type bytes;
                std::copy_n(ip->data, 16, bytes.begin());
                found.push_back(boost::asio::ip::address_v6(bytes).to_string());
            }
        }
    }
    GENERAL_NAMES_free(names);
    return found;
}

namespace {

using SystemClock = std::chrono::system_clock;
using ossl::Bio;
using ossl::Certificate;
using ossl::Key;
using ossl::noPassphrase;

// The last reason OpenSSL gave, or `fallback`; the error queue is left empty.
std::string openSslReason(const char* fallback) {
    // A code of 0 means an empty queue, and a code without a known text gives null; `fallback`
    // stands in both cases.
    unsigned long code = ERR_peek_last_error();
    std::string reason = fallback;
    if (code != 0) {
        if (const char* text = ERR_reason_error_string(code)) {
            reason = text;
        }
    }
    ERR_clear_error();
    return reason;
}

std::optional<std::string> readFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = "read failed";
        return std::nullopt;
    }
    return content.str();
}

// The BIO reads `text` in place without copying it, so the string must outlive the BIO; never pass
// a temporary.
Bio memoryBio(const std::string& text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// The fields are in UTC, with years counted from 1900 and months from 0: tm_year 126 and tm_mon 0
// mean January 2026. Going through sys_days keeps the local time zone out of it. A time that
// cannot be parsed gives the epoch.
SystemClock::time_point toTimePoint(const ASN1_TIME* time) {
    std::tm tm{};
    if (ASN1_TIME_to_tm(time, &tm) != 1) {
        return {};
    }
    using namespace std::chrono;
    const year_month_day date{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                              day(static_cast<unsigned>(tm.tm_mday))};
    return sys_days(date) + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

std::string dateText(SystemClock::time_point when) {
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(when);
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

CertificateFacts factsOf(X509* leaf) {
    CertificateFacts facts;
    const X509_NAME* subject = X509_get_subject_name(leaf);
    // Holds up to 255 bytes of the common name. When it is absent or empty, the whole name is
    // used, in a string OpenSSL allocates and the caller frees.
    char common[256] = {};
    if (X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(subject), NID_commonName, common,
                                  sizeof common) > 0) {
        facts.subject = common;
    } else if (char* line = X509_NAME_oneline(subject, nullptr, 0)) {
        facts.subject = line;
        OPENSSL_free(line);
    }
    facts.names = alternativeNames(leaf);
    facts.notAfter = toTimePoint(X509_get0_notAfter(leaf));
    return facts;
}

// A file that cannot be looked at gives the default time instead of throwing, so its vanishing and
// its return each count as a change.
std::filesystem::file_time_type modified(const std::string& path) {
    std::error_code ec;
    auto when = std::filesystem::last_write_time(path, ec);
    return ec ? std::filesystem::file_time_type{} : when;
}

}  // namespace

std::variant<TlsPair, std::string> loadTlsPair(const TlsFiles& files, SystemClock::time_point now) {
    const std::string certLabel = "TLS certificate " + files.certificate + ": ";
    const std::string keyLabel = "TLS key " + files.key + ": ";
    std::string error;
    auto certText = readFile(files.certificate, error);
    if (!certText) {
        return certLabel + error;
    }
    auto keyText = readFile(files.key, error);
    if (!keyText) {
        return keyLabel + error;
    }

    ERR_clear_error();
    auto certBio = memoryBio(*certText);
    // The first certificate is the leaf. The BIO keeps its position, so the loop below goes on
    // from there and collects the chain in file order.
    Certificate leaf(PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr));
    if (!leaf) {
        ERR_clear_error();
        return certLabel + "no PEM certificate in it";
    }
    std::vector<Certificate> chain;
    while (Certificate next{PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr)}) {
        chain.push_back(std::move(next));
    }
    ERR_clear_error();  // the end of the file

    auto keyBio = memoryBio(*keyText);
    Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
    if (!key) {
        // Both PEM forms of an encrypted key carry this word in clear text, in the BEGIN line or
        // in the Proc-Type header.
        const bool encrypted = keyText->find("ENCRYPTED") != std::string::npos;
        ERR_clear_error();
        return keyLabel + (encrypted ? "the key is encrypted (an unencrypted key is needed)"
                                     : "no PEM private key in it");
    }

    const std::time_t nowT = SystemClock::to_time_t(now);
    // OpenSSL counts an equal time as earlier, so a certificate that ends exactly at `now` is
    // refused too.
    if (X509_cmp_time(X509_get0_notAfter(leaf.get()), const_cast<std::time_t*>(&nowT)) < 0) {
        return certLabel + "the certificate expired on " +
               dateText(toTimePoint(X509_get0_notAfter(leaf.get())));
    }

    auto context =
        std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // The leaf goes in first: the chain certificates attach to it, and the key is checked against
    // it. The context takes its own references, so the local handles can still free theirs.
    if (SSL_CTX_use_certificate(ctx, leaf.get()) != 1) {
        return certLabel + openSslReason("the certificate is not usable");
    }
    for (auto& link : chain) {
        if (SSL_CTX_add1_chain_cert(ctx, link.get()) != 1) {
            return certLabel + openSslReason("a chain certificate is not usable");
        }
    }
    if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        return keyLabel + "the key does not match the certificate " + files.certificate;
    }
    return TlsPair{std::move(context), factsOf(leaf.get())};
}

// The times are read through files_, as the parameter has been moved from by then; this relies on
// files_ being declared before them.
TlsServer::TlsServer(TlsFiles files, TlsPair pair)
    : files_(std::move(files)),
      pair_(std::move(pair)),
      certificateTime_(modified(files_.certificate)),
      keyTime_(modified(files_.key)),
      lastCheck_(Clock::now()) {
    warnIfExpiring();
}

std::optional<std::string> TlsServer::expiryWarning(const TlsFiles& files,
                                                    const CertificateFacts& facts,
                                                    SystemClock::time_point now) {
    // Whole days, rounded down: 29 days and 23 hours count as 29 and warn, exactly 30 days do not.
    // After the expiry the count is negative and is shown as 0.
    const auto left = std::chrono::floor<std::chrono::days>(facts.notAfter - now);
    if (left >= std::chrono::days(30)) {
        return std::nullopt;
    }
    return "TLS: the certificate " + files.certificate + " expires in " +
           std::to_string(std::max<long long>(left.count(), 0)) + " days, on " +
           dateText(facts.notAfter);
}

void TlsServer::warnIfExpiring() {
    const auto now = SystemClock::now();
    // Only a warning that was logged sets this time, and a reload clears it, so a new certificate
    // that is close to its end is warned about at once.
    if (lastWarned_ && now - *lastWarned_ < std::chrono::hours(24)) {
        return;
    }
    if (auto warning = expiryWarning(files_, pair_.facts, now)) {
        diag::log(*warning);
        lastWarned_ = now;
    }
}

// Keeps the bare pointer for later reloads, so `status` must outlive this object or be replaced by
// null, which stops the publishing.
void TlsServer::publishTo(status::BridgeStatus* status) {
    status_ = status;
    publish();
}

void TlsServer::publish() {
    if (status_ != nullptr) {
        status_->certificate =
            status::CertificateStatus{pair_.facts.subject, pair_.facts.names, pair_.facts.notAfter};
    }
}

std::shared_ptr<boost::asio::ssl::context> TlsServer::current() {
    const auto now = Clock::now();
    if (now - lastCheck_ >= checkEvery) {
        lastCheck_ = now;
        const auto certificateTime = modified(files_.certificate);
        const auto keyTime = modified(files_.key);
        if (certificateTime != certificateTime_ || keyTime != keyTime_) {
            // The times are stored before the load, so a pair that does not load is tried and
            // logged once, not at every check. If the certificate is replaced first and the key
            // later, the first try may fail on the mismatch, and the key's new time then brings
            // another.
            certificateTime_ = certificateTime;
            keyTime_ = keyTime;
            auto loaded = loadTlsPair(files_, SystemClock::now());
            if (auto* pair = std::get_if<TlsPair>(&loaded)) {
                pair_ = std::move(*pair);
                lastWarned_.reset();
                publish();
                diag::log("TLS: certificate reloaded from " + files_.certificate);
            } else {
                diag::log("TLS: keeping the current certificate: " + std::get<std::string>(loaded));
            }
        }
        // Outside the branch above, so the days left are looked at even when the files never
        // change.
        warnIfExpiring();
    }
    return pair_.context;
}

}  // namespace morva::front
