/*
 * Keeps a directory supplied with a local certificate authority and a server certificate signed by
 * it. prepareLocalCertificates settles the authority first, then asks serverRenewal about the
 * server certificate: a new authority makes the old signature fail to verify, so both are replaced
 * in one run. dnsNames and ipNames feed what goes into a certificate as well as what an existing
 * one is compared with, so the two must keep coming from the same lists. The steps that write
 * files report failure as text, and an empty string means success.
 */
#include "front/local_authority.hpp"

#include "front/openssl_handles.hpp"
#include "platform/local_addresses.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace morva::front {

namespace {

using SystemClock = std::chrono::system_clock;
using ossl::Bio;
using ossl::Certificate;
using ossl::Key;
using ossl::noPassphrase;
namespace fs = std::filesystem;

constexpr auto authorityLife = std::chrono::days(3653);
constexpr auto serverLife = std::chrono::days(397);
constexpr auto renewBefore = std::chrono::days(30);

// A file that cannot be opened reads as empty text. The PEM readers below turn that into an empty
// holder, so a missing file and a damaged one are handled alike.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return in ? content.str() : std::string();
}

Certificate readCertificate(const fs::path& path) {
    const std::string text = readText(path);
    // The memory BIO reads straight from text without copying it, so text has to outlive bio.
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    Certificate cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    // A failed parse leaves entries in OpenSSL's per-thread error queue, where a later, unrelated
    // call could take them for its own.
    ERR_clear_error();
    return cert;
}

Key readKey(const fs::path& path) {
    const std::string text = readText(path);
    Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    // Without a passphrase callback OpenSSL would ask for an encrypted key's passphrase on the
    // terminal and hold up the program.
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    ERR_clear_error();
    return key;
}

std::string pemOf(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied out before bio is released.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string keyPemOf(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string derOf(X509* cert) {
    unsigned char* data = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is released with
    // OPENSSL_free. A negative size means failure and yields an empty string.
    const int size = i2d_X509(cert, &data);
    std::string der(reinterpret_cast<const char*>(data),
                    size > 0 ? static_cast<std::size_t>(size) : 0);
    OPENSSL_free(data);
    return der;
}

// Written beside and renamed into place, so a reader never sees half a file; `secret` files
// are for the owner only (where the system has such permissions).
std::string writeFile(const fs::path& path, const std::string& content, bool secret) {
    // The temporary name is in the same directory, so the rename stays within one file system.
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return path.string() + ": " + std::strerror(errno);
        }
        out << content;
        // Closing flushes what is still buffered, so a full disk shows up in the test below. The
        // function then returns before the rename and the earlier file stays as it was.
        out.close();
        if (!out) {
            return path.string() + ": write failed";
        }
    }
    std::error_code ec;
    if (secret) {
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
    }
    fs::rename(temporary, path, ec);
    return ec ? path.string() + ": " + ec.message() : std::string();
}

// Builds the extension from OpenSSL's configuration syntax, such as "critical,CA:FALSE". The
// context gives it both certificates, because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. X509_add_ext stores a copy, so
// ext is freed here in either case.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) {
        return false;
    }
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

Key newKey() {
    return Key(EVP_EC_gen("P-256"));
}

// Fills in what both kinds of certificate share. The issuer, the extensions and the signature are
// left to the caller, and the signature must come last because it covers all the rest.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName,
                           SystemClock::time_point now, std::chrono::days life) {
    Certificate cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the number fits in 16 bytes of DER; otherwise a leading zero byte
    // would be added to keep it positive.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Starting an hour early lets a client whose clock runs a little behind accept the certificate
    // at once.
    const std::time_t start = SystemClock::to_time_t(now - std::chrono::hours(1));
    const std::time_t end = SystemClock::to_time_t(now + life);
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), start);
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), end);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

// DNS names ignore case, but the comparisons in this code do not. Lowering them keeps a mere
// change of case from looking like a new name. The lambda takes unsigned char because tolower is
// undefined for negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The DNS names the server certificate names, in order: localhost, then the machine's.
std::vector<std::string> dnsNames(const MachineIdentity& machine) {
    // localhost has to stay first: makeServer takes the entry after it as the machine's own name.
    std::vector<std::string> names = {"localhost"};
    for (const auto& name : machine.names) {
        const std::string n = lower(name);
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) {
            names.push_back(n);
        }
    }
    return names;
}

// Inside the authority's address constraints: the private ranges (a public address is left
// out of the certificate, which the authority could not vouch for).
bool privateAddress(const boost::asio::ip::address& address) {
    if (address.is_v4()) {
        // The mask covers 172.16 to 172.31: for 172.20, 20 & 0xf0 is 16 and matches, while for
        // 172.32 it is 32 and does not. These ranges must agree with addressConstraints, or the
        // server certificate would name an address its authority does not permit.
        const auto b = address.to_v4().to_bytes();
        return b[0] == 10 || b[0] == 127 || (b[0] == 172 && (b[1] & 0xf0) == 16) ||
               (b[0] == 192 && b[1] == 168) || (b[0] == 169 && b[1] == 254);
    }
    const auto v6 = address.to_v6();
    // The mask drops the lowest bit, so both fc and fd match, which is fc00::/7. Link-local fe80::
    // gives 0xfe and stays out.
    return v6.is_loopback() || (v6.to_bytes()[0] & 0xfe) == 0xfc;
}

std::vector<std::string> ipNames(const MachineIdentity& machine) {
    // The loopback addresses are listed even when the machine does not report them; the search
    // below then drops the repeats.
    std::vector<std::string> ips = {"127.0.0.1", "::1"};
    for (const auto& address : machine.addresses) {
        if (!privateAddress(address)) {
            continue;
        }
        const std::string text = address.to_string();
        if (std::find(ips.begin(), ips.end(), text) == ips.end()) {
            ips.push_back(text);
        }
    }
    return ips;
}

// Names and addresses go into one set, so neither order nor repeats matter when it is compared
// with an existing certificate.
std::set<std::string> wantedNames(const MachineIdentity& machine) {
    std::set<std::string> all;
    for (const auto& n : dnsNames(machine)) {
        all.insert(n);
    }
    for (const auto& ip : ipNames(machine)) {
        all.insert(ip);
    }
    return all;
}

// The permitted DNS subtrees of an authority's name constraints.
std::vector<std::string> permittedDns(X509* authority) {
    std::vector<std::string> dns;
    // The decoded constraints are a separate structure owned by this function, so the names are
    // copied before it is freed. An authority without the extension gives an empty list, which
    // prepareLocalCertificates treats as permitting no name.
    auto* constraints = static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(authority, NID_name_constraints, nullptr, nullptr));
    if (constraints == nullptr) {
        return dns;
    }
    for (int i = 0; i < sk_GENERAL_SUBTREE_num(constraints->permittedSubtrees); ++i) {
        const GENERAL_SUBTREE* tree = sk_GENERAL_SUBTREE_value(constraints->permittedSubtrees, i);
        if (tree->base->type == GEN_DNS) {
            const ASN1_IA5STRING* s = tree->base->d.dNSName;
            dns.emplace_back(reinterpret_cast<const char*>(s->data),
                             static_cast<std::size_t>(s->length));
        }
    }
    NAME_CONSTRAINTS_free(constraints);
    return dns;
}

bool stillValid(X509* cert, SystemClock::time_point at) {
    std::time_t t = SystemClock::to_time_t(at);
    // X509_cmp_time returns 0 for a time it cannot read, so such a certificate counts as expired.
    return X509_cmp_time(X509_get0_notAfter(cert), &t) > 0;
}

std::string dateText(X509* cert) {
    std::tm tm{};
    ASN1_TIME_to_tm(X509_get0_notAfter(cert), &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return text;
}

// The loopback and private ranges, as name constraints.
constexpr const char* addressConstraints =
    "permitted;IP:127.0.0.0/255.0.0.0,permitted;IP:10.0.0.0/255.0.0.0,"
    "permitted;IP:172.16.0.0/255.240.0.0,permitted;IP:192.168.0.0/255.255.0.0,"
    "permitted;IP:169.254.0.0/255.255.0.0,"
    "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,"
    "permitted;IP:fc00::/fe00::";

// Replaces cert and key in place, so the caller goes on to sign with the new pair. The machine's
// DNS names are written into the constraints, which ties the authority to this machine: a name
// added later needs a new authority, while a new private address does not, as whole ranges are
// permitted.
std::string makeAuthority(const fs::path& dir, const MachineIdentity& machine,
                          SystemClock::time_point now, Certificate& cert, Key& key) {
    key = newKey();
    std::string host = machine.names.empty() ? std::string("localhost") : machine.names.front();
    cert = newCertificate(key.get(), "morva local authority (" + host + ")", now, authorityLife);
    // Issuer and subject are the same, as the authority signs itself.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    std::string constraints = "critical,";
    for (const auto& name : dnsNames(machine)) {
        constraints += "permitted;DNS:" + name + ",";
    }
    constraints += addressConstraints;
    // pathlen:0 lets this authority sign server certificates but no further authority. The key
    // identifier is derived from the public key that newCertificate has already set, and
    // makeServer's "keyid" later refers to it.
    if (!addExtension(cert.get(), cert.get(), NID_basic_constraints,
                      "critical,CA:TRUE,pathlen:0") ||
        !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
        !addExtension(cert.get(), cert.get(), NID_name_constraints, constraints) ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        ERR_clear_error();
        return "the local authority's certificate could not be made";
    }
    // The key is written before the certificate. If the second write fails, the new key lies
    // beside an old certificate or none, the pair does not match, and the next run makes both
    // again.
    if (auto failure = writeFile(dir / authorityKeyFile, keyPemOf(key.get()), true);
        !failure.empty()) {
        return failure;
    }
    if (auto failure = writeFile(dir / authorityCertificateFile, pemOf(cert.get()), false);
        !failure.empty()) {
        return failure;
    }
    return writeFile(dir / authorityDerFile, derOf(cert.get()), false);
}

std::string makeServer(const fs::path& dir, const MachineIdentity& machine,
                       SystemClock::time_point now, X509* authority, EVP_PKEY* authorityKey) {
    Key key = newKey();
    const auto names = dnsNames(machine);
    // The common name is the machine's first name after localhost, or localhost when there is no
    // other. It serves as a label; the names clients check are the alternative names built below.
    Certificate cert =
        newCertificate(key.get(), names.size() > 1 ? names[1] : names[0], now, serverLife);
    // The issuer must equal the authority's subject, since clients use it to find the certificate
    // that signed this one.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(authority));
    std::string alternatives;
    for (const auto& name : names) {
        alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + name;
    }
    for (const auto& ip : ipNames(machine)) {
        alternatives += ",IP:" + ip;
    }
    if (!addExtension(cert.get(), authority, NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), authority, NID_key_usage, "critical,digitalSignature") ||
        !addExtension(cert.get(), authority, NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), authority, NID_authority_key_identifier, "keyid") ||
        !addExtension(cert.get(), authority, NID_subject_alt_name, alternatives) ||
        X509_sign(cert.get(), authorityKey, EVP_sha256()) == 0) {
        ERR_clear_error();
        return "the server certificate could not be made";
    }
    // Same order as for the authority: a failure between the two writes leaves a mismatched pair,
    // which serverRenewal detects on the next run.
    if (auto failure = writeFile(dir / serverKeyFile, keyPemOf(key.get()), true);
        !failure.empty()) {
        return failure;
    }
    return writeFile(dir / serverCertificateFile, pemOf(cert.get()), false);
}

// Why the server certificate must be made again, or nothing.
std::optional<std::string> serverRenewal(const fs::path& dir, const MachineIdentity& machine,
                                         SystemClock::time_point now, X509* authority) {
    // The tests run from the most basic to the most specific, and the first that fails supplies
    // the reason shown in the log.
    Certificate cert = readCertificate(dir / serverCertificateFile);
    Key key = readKey(dir / serverKeyFile);
    if (!cert || !key) {
        return "none yet";
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return "its key does not match";
    }
    // The signature is checked against the authority in use now, so a replaced authority is
    // noticed even when the server's own files are intact. The key pointer belongs to the
    // certificate and is not freed.
    EVP_PKEY* authorityKey = X509_get0_pubkey(authority);
    if (authorityKey == nullptr || X509_verify(cert.get(), authorityKey) != 1) {
        ERR_clear_error();
        return "not signed by the current authority";
    }
    // With a life of 397 days, renewal starts about 367 days after the certificate was made.
    if (!stillValid(cert.get(), now + renewBefore)) {
        return "fewer than 30 days left";
    }
    std::set<std::string> named;
    for (const auto& name : alternativeNames(cert.get())) {
        named.insert(name);
    }
    // The sets must be equal, so a name or address that has gone away calls for a new certificate
    // just as an added one does.
    if (named != wantedNames(machine)) {
        return "the machine's names or addresses changed";
    }
    return std::nullopt;
}

}  // namespace

std::variant<LocalCertificates, std::string> prepareLocalCertificates(
    const fs::path& dir, const MachineIdentity& machine, SystemClock::time_point now,
    const std::function<void(std::string)>& log) {
    Certificate authority = readCertificate(dir / authorityCertificateFile);
    Key authorityKey = readKey(dir / authorityKeyFile);
    // The authority is kept as long as it works, because clients that trust it would have to be
    // given a new one after every change.
    bool usable = authority && authorityKey &&
                  X509_check_private_key(authority.get(), authorityKey.get()) == 1 &&
                  stillValid(authority.get(), now);
    ERR_clear_error();
    if (usable) {
        const auto permitted = permittedDns(authority.get());
        for (const auto& name : dnsNames(machine)) {
            // Each current name must be listed exactly, although a DNS constraint would also cover
            // its subdomains. Names the machine no longer has do no harm here; they only make
            // serverRenewal replace the server certificate.
            if (std::find(permitted.begin(), permitted.end(), name) == permitted.end()) {
                usable = false;
            }
        }
    }
    if (!usable) {
        if (auto failure = makeAuthority(dir, machine, now, authority, authorityKey);
            !failure.empty()) {
            return "TLS: " + failure;
        }
        log("TLS: new local authority " + (dir / authorityCertificateFile).string() + " (also " +
            authorityDerFile + "), valid until " + dateText(authority.get()));
    }
    // Must follow the authority step, as it verifies against and signs with whichever authority
    // that step settled on.
    if (auto reason = serverRenewal(dir, machine, now, authority.get())) {
        if (auto failure = makeServer(dir, machine, now, authority.get(), authorityKey.get());
            !failure.empty()) {
            return "TLS: " + failure;
        }
        // Read back only for the date in the log; if that fails, the line shows "?" and the result
        // is unaffected.
        Certificate made = readCertificate(dir / serverCertificateFile);
        log("TLS: new server certificate " + (dir / serverCertificateFile).string() + " (" +
            *reason + "), valid until " + (made ? dateText(made.get()) : std::string("?")));
    }
    return LocalCertificates{
        TlsFiles{(dir / serverCertificateFile).string(), (dir / serverKeyFile).string()},
        pemOf(authority.get())};
}

// Every lookup failure is tolerated: without a host name the list stays empty and dnsNames still
// supplies localhost.
MachineIdentity thisMachine() {
    MachineIdentity machine;
    boost::system::error_code ec;
    const std::string host = boost::asio::ip::host_name(ec);
    if (!ec && !host.empty()) {
        machine.names.push_back(host);
        // The canonical name, looked up once at start.
        boost::asio::io_context io;
        boost::asio::ip::tcp::resolver resolver(io);
        // This call blocks until the resolver answers. On an error the plain host name is kept
        // alone.
        auto results =
            resolver.resolve(host, "", boost::asio::ip::tcp::resolver::canonical_name, ec);
        if (!ec) {
            // The canonical name is the same for every result, so looking at the first is enough.
            for (const auto& entry : results) {
                if (entry.host_name() != host) {
                    machine.names.push_back(entry.host_name());
                }
                break;
            }
        }
    }
    machine.addresses = platform::localAddresses();
    return machine;
}

}  // namespace morva::front
