/*
 * Describes the peers that can be compared and turns a description into a running process. The
 * wire in a PeerKind decides which command line peerCommand builds, and startPeer runs that
 * command with its output sent to two log files, which outputSummary counts afterwards. WineServer
 * keeps a Wine server with a prefix of its own running for as long as the object lives.
 */
#include "bench/relay/peers.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace relaybench {

namespace {

std::string port(std::uint16_t p) {
    return std::to_string(p);
}

std::string fileSummary(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto lines = std::count(text.begin(), text.end(), '\n');
    return std::to_string(lines) + " lines (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

std::string outputSummary(const std::filesystem::path& dir) {
    return fileSummary(dir / "stdout.log") + " on standard output, " +
           fileSummary(dir / "stderr.log") + " on standard error";
}

PeerKind socatKind() {
    return {"socat", EcrWire::tcp, 0};
}

PeerKind websockifyKind() {
    return {"websockify", EcrWire::websocketBinary, 0};
}

// The name is made of the launcher's first word and the program's file name: launcher "wine" and
// program "out/bridge.exe" give "wine bridge.exe".
PeerKind bridgeKind(const BridgeCommand& bridge) {
    auto name = std::filesystem::path(bridge.program).filename().string();
    if (!bridge.launcher.empty()) {
        name = bridge.launcher.front() + " " + name;
    }
    // Probe and identification, each on a connection of its own.
    return {name, EcrWire::websocketText, 2};
}

// The bridge's kind with TLS added: writes a new P-256 key and a certificate for localhost, signed
// with that same key, into dir and passes both paths as arguments. The wire stays websocketText,
// so peerCommand still builds the bridge's command.
PeerKind bridgeTlsKind(const BridgeCommand& bridge, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const auto cert = (dir / "bench.crt").string();
    const auto key = (dir / "bench.key").string();
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // X.509 counts versions from 0, so 2 means version 3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago until a day from now, in seconds.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, pkey);
    // Signed last, because the signature covers the fields set above.
    X509_sign(x, pkey, EVP_sha256());
    if (std::FILE* f = std::fopen(cert.c_str(), "w")) {
        PEM_write_X509(f, x);
        std::fclose(f);
    }
    if (std::FILE* f = std::fopen(key.c_str(), "w")) {
        PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    }
    X509_free(x);
    EVP_PKEY_free(pkey);
    PeerKind kind = bridgeKind(bridge);
    kind.name += " wss";
    kind.tls = true;
    kind.extraArgs = {"-tls-cert", cert, "-tls-key", key};
    return kind;
}

std::vector<std::string> peerCommand(const PeerKind& kind, const BridgeCommand& bridge,
                                     std::uint16_t ecrPort, std::uint16_t terminalPort) {
    if (kind.wire == EcrWire::tcp) {
        // With fork, socat serves each connection in a child process, so its CPU time and memory
        // have to be counted over the children too.
        return {"socat", "TCP-LISTEN:" + port(ecrPort) + ",bind=127.0.0.1,reuseaddr,fork",
                "TCP:127.0.0.1:" + port(terminalPort)};
    }
    if (kind.wire == EcrWire::websocketBinary) {
        return {"websockify", "127.0.0.1:" + port(ecrPort), "127.0.0.1:" + port(terminalPort)};
    }
    // The launcher's words come first, so that it receives the program and all its options as
    // arguments.
    std::vector<std::string> command = bridge.launcher;
    command.push_back(bridge.program);
    for (const auto& a : {"-ip", "127.0.0.1", "-port"}) {
        command.emplace_back(a);
    }
    command.push_back(port(terminalPort));
    command.emplace_back("-wsp");
    command.push_back(port(ecrPort));
    command.insert(command.end(), bridge.extraArgs.begin(), bridge.extraArgs.end());
    command.insert(command.end(), kind.extraArgs.begin(), kind.extraArgs.end());
    return command;
}

std::unique_ptr<testsupport::Process> startPeer(
    const std::vector<std::string>& command, const std::filesystem::path& dir,
    const std::vector<std::pair<std::string, std::string>>& env) {
    testsupport::ProcessOptions options;
    options.program = "/bin/sh";
    // After -c and the script, sh takes the next argument as $0, here the peer's program, and the
    // rest as $@. exec replaces the shell, so the process id is the peer's own. The log names are
    // relative and land in workingDir.
    options.args = {"-c", "exec \"$0\" \"$@\" >stdout.log 2>stderr.log"};
    options.args.insert(options.args.end(), command.begin(), command.end());
    options.workingDir = dir;
    options.env = env;
    return std::make_unique<testsupport::Process>(options);
}

WineServer::WineServer(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "wineprefix");
    // Wine's own diagnostics are not the bridge's lines.
    env_ = {{"WINEPREFIX", (dir / "wineprefix").string()}, {"WINEDEBUG", "-all"}};
    // -p keeps the server alive when no Wine process is left. The empty cmd run then sets up the
    // prefix, so that this work does not fall into the first start of a bridge.
    run({"wineserver", "-p"});
    run({"wine", "cmd", "/c", "exit"});
}

WineServer::~WineServer() {
    // run passes env_, so this ends the server of this prefix and no other.
    run({"wineserver", "-k"});
}

void WineServer::run(std::vector<std::string> command) {
    // The server stays and would hold our pipes open: its output goes nowhere.
    testsupport::ProcessOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "exec \"$0\" \"$@\" >/dev/null 2>&1"};
    options.args.insert(options.args.end(), command.begin(), command.end());
    options.env = env_;
    testsupport::Process p(options);
    p.waitExit(std::chrono::seconds(60));
}

}  // namespace relaybench
