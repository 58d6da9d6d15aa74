// TLS on the ECR port: morva-json-eth with a PEM pair that the test makes at run time, reached
// by Python's ssl and websockets (verifying the chain and the host name), by openssl s_client
// and by raw TCP, beside plain ws:// and http:// on the same port.

#include "tests/e2e/eth/bridge_fixture.hpp"
#include "tests/support/http_get.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/tcp_client.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace ethe2e {
namespace {

using namespace std::string_literals;

// A code of -1 stands for a program that did not exit normally, so comparing with 0 also catches
// time-outs and signals.
struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

RunResult run(const std::string& program, std::vector<std::string> args,
              std::chrono::milliseconds timeout = 30s) {
    testsupport::ProcessOptions options;
    options.program = program;
    options.args = std::move(args);
    testsupport::Process process(options);
    RunResult result;
    // The wait comes before the output is taken, so a program that ended in time has written what
    // it had to say. After a time-out the partial output is still returned for the failure
    // message.
    auto status = process.waitExit(timeout);
    result.out = process.out();
    result.err = process.err();
    result.code = status && status->exited ? status->code : -1;
    return result;
}

const std::string python = "/usr/bin/python3";
const std::string clientScript = MORVA_TLS_TEST_DIR "/client.py";

// Everything the tests need of a PKI, made fresh in a temporary folder.
class Pki {
  public:
    Pki() {
        // The script gets the folder as its argument and leaves the certificates and keys there.
        // EXPECT is used because a constructor cannot hold the ASSERT macros, which return from
        // the function.
        auto made = run(python, {MORVA_TLS_TEST_DIR "/pki.py", dir_.path().string()});
        EXPECT_EQ(made.code, 0) << made.err;
    }
    // Returns a string and not a path, so the result fits argument lists and can be joined to
    // messages. The slash binds tighter than plus, so "TLS key " + pki / "a.key" + ": " needs no
    // brackets.
    std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    testsupport::TempDir dir_{"morva-tls-pki"};
};

// Only the line feed is cut off, so an HTTP status line keeps its carriage return and tests
// compare with "HTTP/1.1 200 OK\r". Text without a line feed comes back whole.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(TlsStartup, EachBadPairEndsTheStartWithOneLineSayingWhy) {
    Pki pki;
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The first three cases are incomplete options, the next five are files that cannot be used,
    // and the last two are readable files that do not fit together or are out of date. The text
    // for the expired certificate stops before the date, which the test does not know.
    const std::vector<Case> cases = {
        {{"-tls-cert", pki / "server.crt"}, "-tls-cert needs -tls-key (the certificate's key)"},
        {{"-tls-key", pki / "server.key"}, "-tls-key needs -tls-cert (the key's certificate)"},
        {{"-tls-only"}, "-tls-only needs -tls-cert and -tls-key, or -tls-auto"},
        {{"-tls-cert", pki / "none.crt", "-tls-key", pki / "server.key"},
         "TLS certificate " + pki / "none.crt" + ": No such file or directory"},
        {{"-tls-cert", pki / "server.crt", "-tls-key", pki / "none.key"},
         "TLS key " + pki / "none.key" + ": No such file or directory"},
        {{"-tls-cert", pki / "garbage.pem", "-tls-key", pki / "server.key"},
         "TLS certificate " + pki / "garbage.pem" + ": no PEM certificate in it"},
        {{"-tls-cert", pki / "server.crt", "-tls-key", pki / "garbage.pem"},
         "TLS key " + pki / "garbage.pem" + ": no PEM private key in it"},
        {{"-tls-cert", pki / "server.crt", "-tls-key", pki / "encrypted.key"},
         "TLS key " + pki / "encrypted.key" +
             ": the key is encrypted (an unencrypted key is needed)"},
        {{"-tls-cert", pki / "server.crt", "-tls-key", pki / "rsa.key"},
         "TLS key " + pki / "rsa.key" + ": the key does not match the certificate " +
             pki / "server.crt"},
        {{"-tls-cert", pki / "expired.crt", "-tls-key", pki / "server.key"},
         "TLS certificate " + pki / "expired.crt" + ": the certificate expired on "},
    };
    // An unreadable file, where permissions hold (not for root).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // No terminal is started for these cases. Since a good start without a terminal ends too,
        // as startOnly() below relies on, the exit alone proves little and the expected line is
        // what shows the cause.
        std::vector<std::string> args = {"-ip", "127.0.0.1", "-port", "1", "-wsp", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto bridge = startBridge(args);
        auto status = bridge->waitExit(20s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 1);
        EXPECT_TRUE(bridge->waitForLine(Stream::err, c.line, 1s)) << bridge->err();
        // Nothing was served.
        EXPECT_EQ(bridge->err().find("Socket waiting connection"), std::string::npos);
    }
}

TEST(TlsStartup, TheUsageListsTheTlsOptions) {
    auto bridge = startBridge({"-h"});
    ASSERT_TRUE(bridge->waitExit(20s));
    // The entries are compared with their indentation and line feeds, so a change in the layout of
    // the usage text fails here as well. The usage is looked for on standard error.
    for (const char* entry :
         {"  -tls-cert value\n        PEM certificate file (the chain may follow): the port "
          "answers TLS too\n",
          "  -tls-key value\n        PEM file of the certificate's unencrypted key\n",
          "  -tls-only\n        with -tls-cert: plain connections from this machine only\n",
          "  -tls-auto\n        TLS with a local authority and certificate kept in the working "
          "directory\n"}) {
        EXPECT_NE(bridge->err().find(entry), std::string::npos) << bridge->err();
    }
}

// A bridge serving with a PEM pair of the test's PKI.
class TlsBridge : public ServingBridge {
  protected:
    // Empty so that the base's SetUp does not run: each test calls serveWith() with the pair it
    // needs.
    void SetUp() override {}

    void serveWith(const std::string& cert, const std::string& key,
                   std::vector<std::string> extra = {}) {
        // The terminal comes first because its port goes into the arguments. A second call in the
        // same test replaces both the terminal and the port.
        terminal_ = std::make_unique<FakeTerminal>(FakeTerminalOptions{});
        wsp_ = testsupport::freeTcpPortText();
        std::vector<std::string> args = {
            "-ip", "127.0.0.1", "-port", terminal_->portText(), "-wsp", wsp_, "-tls-cert",
            cert,  "-tls-key",  key};
        // Extra options go after the fixed ones, for example -status with its address.
        args.insert(args.end(), extra.begin(), extra.end());
        bridge_ = startBridge(args, dir_.path());
        ASSERT_TRUE(
            bridge_->waitForLine(Stream::err, "Socket waiting connection on * : " + wsp_, 20s))
            << bridge_->err();
        // Only after the third connection is the link ready for traffic. The index set below
        // counts from 0, so 2 names that third connection.
        ASSERT_TRUE(terminal_->waitConnections(3, 20s));
        link_ = 2;
    }

    std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(wsp_)); }

    // The script goes first as Python's own argument, then the mode and what it needs: {"https",
    // port, authority, name} runs client.py https with those three values.
    RunResult client(std::vector<std::string> args) {
        std::vector<std::string> all = {clientScript};
        all.insert(all.end(), args.begin(), args.end());
        return run(python, all);
    }

    // GoogleTest builds a new fixture object for each test, so files that one test replaces or
    // breaks do not reach another.
    Pki pki_;
};

TEST_F(TlsBridge, WssAndHttpsVerifyAndServeBesidePlainWsAndHttp) {
    struct Case {
        std::string cert;
        std::string key;
    };
    // The EC leaf with its chain after it, and an RSA leaf alone.
    for (const Case& c : {Case{"chain.crt", "server.key"}, Case{"rsa.crt", "rsa.key"}}) {
        SCOPED_TRACE(c.cert);
        // A new terminal comes with each round, so the byte offsets into the link start at 0
        // again.
        serveWith(pki_ / c.cert, pki_ / c.key);
        const std::string request = R"({"method":"PingDevice","step":0})";
        // The two literals are joined and the s suffix covers the whole, which keeps the zero byte
        // that ends a frame. Without the suffix the string would stop in front of it.
        const std::string frame = R"({"method":"PingDevice","step":0})"
                                  "\0"s;
        auto wss = client({"wss", wsp_, pki_ / "ca.crt", "localhost", request});
        ASSERT_EQ(wss.code, 0) << wss.err;
        EXPECT_EQ(wss.out, "wss TLSv1.3\n");
        EXPECT_EQ(linkBytes(0, frame.size()), frame);
        auto https = client({"https", wsp_, pki_ / "ca.crt", "localhost"});
        ASSERT_EQ(https.code, 0) << https.err;
        EXPECT_EQ(https.out, "https 200 TLSv1.3\n");

        // Plain on the same port, after and alike.
        auto page = testsupport::httpGet(port(), "/");
        EXPECT_EQ(firstLine(page.head), "HTTP/1.1 200 OK\r");
        testsupport::WsClient ecr;
        connectEcr(ecr);
        ASSERT_FALSE(ecr.sendText(request));
        // The frame sent over wss fills the first frame.size() bytes, so the one sent over plain
        // ws must start right after it and be the same.
        EXPECT_EQ(linkBytes(frame.size(), frame.size()), frame);
        // The bridge has to end before the next serveWith() destroys the terminal it is connected
        // to.
        bridge_.reset();
    }
}

TEST_F(TlsBridge, OpensslSeesTls13AndTls12ButNoTls11) {
    serveWith(pki_ / "server.crt", pki_ / "server.key");
    struct Case {
        std::string flag;
        bool served;
        std::string protocol;
    };
    // The older protocol versions have no text to look for, since no handshake is completed and
    // the test then checks that no version is reported.
    const std::vector<Case> cases = {
        {"-tls1_3", true, "Protocol version: TLSv1.3"},
        {"-tls1_2", true, "Protocol version: TLSv1.2"},
        {"-tls1_1", false, ""},
        {"-tls1", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // With -verify_return_error a chain that does not verify ends the handshake, so an exit
        // status of 0 speaks for the certificate as well as for the protocol version.
        auto shown = run("openssl",
                         {"s_client", "-connect", "127.0.0.1:" + wsp_, "-brief", "-servername",
                          "localhost", "-CAfile", pki_ / "ca.crt", "-verify_return_error", c.flag});
        // Both streams are joined, so the checks do not depend on which one openssl writes its
        // summary to.
        const std::string all = shown.out + shown.err;
        if (c.served) {
            EXPECT_EQ(shown.code, 0) << all;
            EXPECT_NE(all.find(c.protocol), std::string::npos) << all;
            EXPECT_NE(all.find("Verification: OK"), std::string::npos) << all;
        } else {
            EXPECT_NE(shown.code, 0) << all;
            EXPECT_EQ(all.find("Protocol version"), std::string::npos) << all;
        }
    }
    // Renegotiation is refused by the server: the connection gets no second handshake.
    auto renegotiation = run(
        "sh", {"-c", "printf 'R\\n' | openssl s_client -connect 127.0.0.1:" + wsp_ +
                         " -tls1_2 -CAfile " + pki_ / "ca.crt" + " -servername localhost 2>&1"});
    // The line R on its input makes s_client ask for a renegotiation, and it prints RENEGOTIATING
    // when it does so. This shows that the request was really made before the refusal is checked.
    // TLS 1.2 is forced because TLS 1.3 has no renegotiation.
    EXPECT_NE(renegotiation.out.find("RENEGOTIATING"), std::string::npos) << renegotiation.out;
    EXPECT_NE(renegotiation.out.find("no renegotiation"), std::string::npos) << renegotiation.out;
}

TEST_F(TlsBridge, BadTlsClientsEndOnlyTheirOwnConnection) {
    serveWith(pki_ / "server.crt", pki_ / "server.key");
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(20);
    std::string noise(300, '\0');
    for (auto& b : noise) {
        b = static_cast<char>(random());
    }
    // A ClientHello record header and the start of its handshake message, then nothing more.
    const std::string truncatedHello = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s;
    struct Case {
        std::string name;
        std::string bytes;
        bool thenClose;  // the client closes; otherwise it goes silent
    };
    // The s suffix matters here too: the byte strings contain zeros, and a plain literal would be
    // cut at the first one.
    const std::vector<Case> cases = {
        {"a handshake record of noise", "\x16\x03\x01\x01\x00\x01"s + noise, false},
        {"a truncated ClientHello, closed", truncatedHello, true},
        {"a truncated ClientHello, then silence", truncatedHello, false},
        {"one handshake byte, then silence", "\x16"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TcpClient bad;
        ASSERT_FALSE(bad.connect(port()));
        ASSERT_FALSE(bad.write(c.bytes));
        if (c.thenClose) {
            bad.close();
        } else {
            // Ended by the bridge: at once for noise, by the request time limit (10 s) for
            // silence.
            EXPECT_FALSE(bad.readToEnd(15s)) << c.name;
        }
        // Others are served meanwhile and after.
        auto https = client({"https", wsp_, pki_ / "ca.crt", "localhost"});
        // A complete verified request after each bad client shows that the listener goes on
        // accepting and that its certificate still works.
        EXPECT_EQ(https.out, "https 200 TLSv1.3\n") << https.err;
    }
    // After the four bad clients an ECR session can still be opened, so none of them holds the
    // place of the session.
    testsupport::WsClient ecr;
    connectEcr(ecr);
}

TEST_F(TlsBridge, ARenewedPairServesNewConnectionsWhileTheSessionGoesOnAndABrokenOneIsRefused) {
    // The files are the bridge's own copies, replaced in place as a renewal would.
    std::filesystem::copy_file(pki_ / "server.crt", pki_ / "live.crt");
    std::filesystem::copy_file(pki_ / "server.key", pki_ / "live.key");
    std::filesystem::create_directory(pki_.path() / "live");
    // The folder holds the pair in use, the pair that replaces it and the authority. The client
    // script gets its path, so it can swap the files while its own session is open.
    for (const char* name : {"server.crt", "server.key", "other.crt", "other.key", "ca.crt"}) {
        std::filesystem::copy_file(pki_ / name, pki_.path() / "live" / name);
    }
    const std::string live = (pki_.path() / "live").string();
    serveWith(live + "/server.crt", live + "/server.key");

    const std::string request = R"({"method":"PingDevice","step":0})";
    const std::string frame = request + "\0"s;
    // The script prints the certificate's subject before and after the swap, so the line expected
    // below shows both that the first pair was served and that the second took over without a
    // restart.
    auto reload = client({"reload", wsp_, pki_ / "ca.crt", live, request});
    ASSERT_EQ(reload.code, 0) << reload.err;
    EXPECT_EQ(reload.out, "reload morva test server -> morva renewed\n");
    // The message went over the session opened before the renewal.
    EXPECT_EQ(linkBytes(0, frame.size()), frame);
    // Waits up to 5 seconds for the line, which names the path given with -tls-cert and not the
    // file the new content came from.
    EXPECT_TRUE(bridge_->waitForLine(Stream::err,
                                     "TLS: certificate reloaded from " + live + "/server.crt", 5s))
        << bridge_->err();

    // A broken replacement: the renewed pair stays, with one line naming the file and why.
    const auto mark = bridge_->mark(Stream::err);
    {
        // The inner block closes the stream, so the broken text is on disk before the next
        // connection. It has the opening line of a certificate but no closing one.
        std::ofstream broken(live + "/server.crt", std::ios::trunc);
        broken << "-----BEGIN CERTIFICATE-----\nbroken\n";
    }
    std::optional<std::string> kept;
    // Each round makes a new connection and then waits 200 ms for the line, so 100 rounds give the
    // bridge at least 20 seconds to notice the file. Checking the subject each time shows that the
    // renewed pair is served before and after the refusal.
    for (int i = 0; i < 100 && !kept; ++i) {
        auto subject = client({"subject", wsp_, pki_ / "ca.crt", "localhost"});
        EXPECT_EQ(subject.out, "subject morva renewed\n") << subject.err;
        // The mark was taken before the file was broken, so only lines written since then count.
        kept =
            bridge_->waitForLine(Stream::err, "TLS: keeping the current certificate", 200ms, mark);
    }
    ASSERT_TRUE(kept) << bridge_->err();
    EXPECT_NE(kept->find("TLS: keeping the current certificate: TLS certificate " + live +
                         "/server.crt: no PEM certificate in it"),
              std::string::npos)
        << *kept;
}

TEST_F(TlsBridge, StatusAndMetricsShowTheCertificateInUse) {
    const std::string statusPort = testsupport::freeTcpPortText();
    // The status listener has a port of its own, and the requests below go there and not to the
    // ECR port.
    serveWith(pki_ / "server.crt", pki_ / "server.key", {"-status", "127.0.0.1:" + statusPort});
    // "notAfter=2027-03-31 18:05:09Z", as OpenSSL reads the certificate.
    auto end = run("openssl", {"x509", "-in", pki_ / "server.crt", "-noout", "-enddate", "-dateopt",
                               "iso_8601"});
    ASSERT_EQ(end.code, 0) << end.err;
    // The 19 characters after the equals sign are the date and the time, without the closing Z.
    std::string notAfter = end.out.substr(end.out.find('=') + 1, 19);
    // The same moment as seconds since 1970, which is the form the metric has. The Z makes date
    // read the time as UTC.
    auto epoch = run("date", {"-u", "-d", notAfter + "Z", "+%s"});
    // The date part takes positions 0 to 9, so position 10 is the space. With T in its place and
    // .000Z added, the text matches the JSON form.
    notAfter[10] = 'T';

    const auto port = static_cast<std::uint16_t>(std::stoi(statusPort));
    auto status = testsupport::httpGet(port, "/status");
    ASSERT_EQ(firstLine(status.head), "HTTP/1.1 200 OK\r");
    EXPECT_NE(
        status.body.find(
            R"("tls":{"subject":"morva test server","names":["localhost","127.0.0.1","::1","10.77.0.1"],"notAfter":")" +
            notAfter + R"(.000Z"})"),
        std::string::npos)
        << status.body;
    auto metrics = testsupport::httpGet(port, "/metrics");
    // firstLine() drops the line feed that date prints, and the line feeds put around the sample
    // make the match cover the whole line, so a longer number would not pass.
    EXPECT_NE(
        metrics.body.find("\nmorva_tls_certificate_expiry_seconds " + firstLine(epoch.out) + "\n"),
        std::string::npos)
        << metrics.body;
}

TEST_F(TlsBridge, FewerThanThirtyDaysLeftAreWarnedOfAtStart) {
    // The certificate is still valid, so the bridge must serve as usual: serveWith() waits for the
    // listening line and the link before the warning is looked for.
    serveWith(pki_ / "soon.crt", pki_ / "server.key");
    auto line = bridge_->waitForLine(Stream::err, "TLS: the certificate", 5s);
    ASSERT_TRUE(line) << bridge_->err();
    EXPECT_NE(line->find("TLS: the certificate " + pki_ / "soon.crt" + " expires in 10 days, on "),
              std::string::npos)
        << *line;
}

// -tls-auto in a working directory of the test's: what the start logs and leaves there.
class TlsAuto : public ServingBridge {
  protected:
    // Nothing is started in advance, because the tests look at what a first start leaves in an
    // empty folder.
    void SetUp() override {}

    // A start that ends at once (no terminal): only the certificates' lines.
    std::string startOnly() {
        // The working directory is the same on each call, so a later start finds the files of the
        // earlier one. That is how reuse and renewal are tested.
        auto bridge =
            startBridge({"-ip", "127.0.0.1", "-port", "1", "-wsp", "0", "-tls-auto"}, dir_.path());
        EXPECT_TRUE(bridge->waitExit(30s));
        return bridge->err();
    }
    std::string file(const char* name) const { return (dir_ / name).string(); }
    // Read in binary, so two versions of a file are compared byte for byte. A file that does not
    // exist gives an empty string.
    std::string text(const char* name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Signs with the authority that the bridge made. The arguments are the file to write, the days
    // it is valid and the names; giving morva-tls.crt as the file replaces the bridge's own
    // certificate.
    RunResult sign(std::vector<std::string> args) {
        std::vector<std::string> all = {MORVA_TLS_TEST_DIR "/sign.py", file("morva-ca.crt"),
                                        file("morva-ca.key")};
        all.insert(all.end(), args.begin(), args.end());
        return run(python, all);
    }
};

TEST_F(TlsAuto, MakesReusesAndRenewsItsCertificatesAndServesTheAuthority) {
    const auto year =
        static_cast<int>(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(
                                                         std::chrono::system_clock::now()))
                             .year());
    std::string err = startOnly();
    // Only the year is compared: the authority is valid for ten years, and the match stops at the
    // hyphen after the year.
    EXPECT_NE(err.find("TLS: new local authority " + file("morva-ca.crt") +
                       " (also morva-ca.der), valid until " + std::to_string(year + 10) + "-"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("TLS: new server certificate " + file("morva-tls.crt") +
                       " (none yet), valid until "),
              std::string::npos)
        << err;
    for (const char* key : {"morva-ca.key", "morva-tls.key"}) {
        // An exact comparison, so the owner may read and write and nobody else has any right. One
        // more bit or one fewer fails.
        EXPECT_EQ(std::filesystem::status(dir_ / key).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << key;
    }
    auto der = run("openssl", {"x509", "-inform", "DER", "-in", file("morva-ca.der")});
    // Turned back into PEM, the DER file must give the same text, which shows that both files hold
    // one certificate.
    EXPECT_EQ(der.out, text("morva-ca.crt"));
    // The server certificate: 397 days, names localhost and the loopback addresses.
    auto shown = run("openssl", {"x509", "-in", file("morva-tls.crt"), "-noout", "-ext",
                                 "subjectAltName", "-checkend", std::to_string(396 * 86400)});
    // -checkend exits with 0 if the certificate is still valid after that many seconds. Passing at
    // 396 days here and failing at 398 days below brackets the 397 days without needing the exact
    // second.
    EXPECT_EQ(shown.code, 0) << shown.out;
    EXPECT_NE(shown.out.find("DNS:localhost"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1"), std::string::npos)
        << shown.out;
    EXPECT_NE(run("openssl", {"x509", "-in", file("morva-tls.crt"), "-noout", "-checkend",
                              std::to_string(398 * 86400)})
                  .code,
              0);

    // The name constraints hold: a leaf for a public name from the same key is refused by
    // OpenSSL's own verification, one for localhost passes.
    struct Case {
        std::string name;
        bool verifies;
    };
    // A public name and a public address lie outside the authority's constraints, while localhost
    // and a private address lie inside. Testing both sides shows that the constraints are neither
    // missing nor too narrow.
    for (const Case& c : {Case{"www.example.com", false}, Case{"8.8.8.8", false},
                          Case{"localhost", true}, Case{"192.168.7.7", true}}) {
        SCOPED_TRACE(c.name);
        const std::string leaf = file("leaf.crt");
        // Removed first, so that a leaf left by the case before cannot be verified in place of the
        // new one.
        std::filesystem::remove(leaf);
        ASSERT_EQ(run(python, {MORVA_TLS_TEST_DIR "/sign.py", file("morva-ca.crt"),
                               file("morva-ca.key"), leaf, "30", c.name})
                      .code,
                  0);
        auto verified = run("openssl", {"verify", "-CAfile", file("morva-ca.crt"), leaf});
        EXPECT_EQ(verified.code == 0, c.verifies) << verified.out << verified.err;
        if (!c.verifies) {
            // A leaf can be refused for other reasons, such as its dates. The text makes sure that
            // it was the constraint.
            EXPECT_NE((verified.out + verified.err).find("permitted subtree violation"),
                      std::string::npos)
                << verified.out << verified.err;
        }
    }

    // Started again: both reused.
    const std::string certificate = text("morva-tls.crt");
    err = startOnly();
    // Both messages about new certificates begin with these words, so one search covers the
    // authority and the server certificate.
    EXPECT_EQ(err.find("TLS: new"), std::string::npos) << err;
    EXPECT_EQ(text("morva-tls.crt"), certificate);

    // Renewed from the same authority: fewer than 30 days left, then other names.
    const std::string authority = text("morva-ca.crt");
    struct Renewal {
        std::vector<std::string> signArgs;
        std::string reason;
    };
    // Each replacement gives one reason to renew. The first has 10 days left, below the limit of
    // 30; the second has 300 days left but names only localhost, so its age cannot be the cause.
    for (const Renewal& r : {Renewal{{file("morva-tls.crt"), "10"}, "fewer than 30 days left"},
                             Renewal{{file("morva-tls.crt"), "300", "localhost"},
                                     "the machine's names or addresses changed"}}) {
        SCOPED_TRACE(r.reason);
        // Must succeed before the next start, or the bridge would find its own good certificate
        // and have nothing to renew.
        ASSERT_EQ(sign(r.signArgs).code, 0);
        err = startOnly();
        EXPECT_NE(err.find("TLS: new server certificate " + file("morva-tls.crt") + " (" +
                           r.reason + "), valid until "),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("TLS: new local authority"), std::string::npos) << err;
        // The authority has to stay the same byte for byte, since clients that already trust it
        // would refuse a server certificate from a new one.
        EXPECT_EQ(text("morva-ca.crt"), authority);
        EXPECT_EQ(
            run("openssl", {"verify", "-CAfile", file("morva-ca.crt"), file("morva-tls.crt")}).code,
            0);
    }

    // Serving: https verified against the authority, which plain HTTP hands out at /ca.crt.
    terminal_ = std::make_unique<FakeTerminal>(FakeTerminalOptions{});
    wsp_ = testsupport::freeTcpPortText();
    // Started in the same folder, so it serves with the authority and the certificate left by the
    // last renewal.
    bridge_ = startBridge({"-ip", "127.0.0.1", "-port", terminal_->portText(), "-wsp", wsp_,
                           "-tls-auto", "-tls-only"},
                          dir_.path());
    ASSERT_TRUE(bridge_->waitForLine(Stream::err, "Socket waiting connection on * : " + wsp_, 20s))
        << bridge_->err();
    auto https = run(python, {clientScript, "https", wsp_, file("morva-ca.crt"), "localhost"});
    EXPECT_EQ(https.out, "https 200 TLSv1.3\n") << https.err;
    // A plain request is answered although -tls-only is set, because it comes from this machine. A
    // client can thus fetch the authority before it is able to verify TLS.
    auto fetched = testsupport::httpGet(static_cast<std::uint16_t>(std::stoi(wsp_)), "/ca.crt");
    EXPECT_EQ(firstLine(fetched.head), "HTTP/1.1 200 OK\r");
    EXPECT_EQ(fetched.header("Content-Type"), "application/x-x509-ca-cert");
    EXPECT_EQ(fetched.body, authority);
}

TEST(TlsAutoStartup, WithACertificateOfItsOwnIsAMistake) {
    // The test does not create a.crt or a.key, so the message expected below must come from the
    // check of the options and not from reading the files.
    auto bridge = startBridge(
        {"-ip", "127.0.0.1", "-port", "1", "-tls-auto", "-tls-cert", "a.crt", "-tls-key", "a.key"});
    auto status = bridge->waitExit(20s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
    EXPECT_TRUE(bridge->waitForLine(
        Stream::err, "-tls-auto makes its own certificate: give it without -tls-cert and -tls-key",
        1s))
        << bridge->err();
}

// -tls-only from another address of this machine: a private network with a second address
// on its loopback.
TEST(TlsOnly, PlainFromAnotherAddressIsToldToUseHttpsWhileLoopbackAndTlsAreServed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: a network namespace with a second address";
    }
    // Declared before the terminal and the bridge, so it is destroyed after them and the private
    // network lasts as long as they use it.
    testsupport::PrivateNetworkScope network;
    ASSERT_EQ(network.error(), "");
    // The address is among the names in server.crt, as the /status test shows, so TLS to it can be
    // verified in the last step.
    ASSERT_EQ(run("ip", {"addr", "add", "10.77.0.1/32", "dev", "lo"}).code, 0);
    Pki pki;
    FakeTerminal terminal(FakeTerminalOptions{});
    const std::string wsp = testsupport::freeTcpPortText();
    auto bridge =
        startBridge({"-ip", "127.0.0.1", "-port", terminal.portText(), "-wsp", wsp, "-tls-cert",
                     pki / "server.crt", "-tls-key", pki / "server.key", "-tls-only"});
    ASSERT_TRUE(bridge->waitForLine(Stream::err, "Socket waiting connection on * : " + wsp, 20s))
        << bridge->err();
    const auto port = static_cast<std::uint16_t>(std::stoi(wsp));

    struct Case {
        std::string from;
        std::string bytes;
        std::string answer;  // the whole reply, or its start
        bool logged;
    };
    const std::string get = "GET / HTTP/1.1\r\nHost: 10.77.0.1\r\n\r\n";
    // Compared as a whole, so the length has to agree with the text: the body is 84 bytes
    // including its line feed.
    const std::string refusal =
        "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
        "close\r\nContent-Length: 84\r\n\r\nForbidden: this bridge answers other machines over "
        "TLS only; use https:// or wss://\n";
    // A plain connection from the other address gets the refusal if it speaks HTTP and no reply at
    // all if it does not, and both are logged. Loopback gets the page, of which only the start is
    // compared.
    const std::vector<Case> cases = {
        {"10.77.0.1", get, refusal, true},
        {"10.77.0.1", "NOT HTTP AT ALL\r\n\r\n", "", true},
        {"127.0.0.1", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + " " + c.bytes);
        // Taken anew for each case, so the line logged for the first refusal cannot satisfy the
        // second.
        const auto mark = bridge->mark(Stream::err);
        testsupport::TcpClient tcp;
        ASSERT_FALSE(tcp.connect(port, c.from));
        ASSERT_FALSE(tcp.write(c.bytes));
        // A refused connection is closed by the bridge, so reading to the end gives the complete
        // answer. A served one may stay open, so there the reading stops at the blank line after
        // the headers.
        if (c.logged) {
            EXPECT_FALSE(tcp.readToEnd(10s));
            EXPECT_EQ(tcp.buffer(), c.answer);
            auto line = bridge->waitForLine(Stream::err, "tls-only:", 5s, mark);
            ASSERT_TRUE(line);
            EXPECT_NE(line->find(" tls-only: plain connection from " + c.from + " refused"),
                      std::string::npos)
                << *line;
        } else {
            std::size_t end = 0;
            EXPECT_FALSE(tcp.readUntil("\r\n\r\n", end, 10s));
            EXPECT_EQ(tcp.buffer().substr(0, c.answer.size()), c.answer);
        }
    }
    // TLS from the other address is served, and verified for it.
    auto https = run(python, {clientScript, "https", wsp, pki / "ca.crt", "10.77.0.1"});
    EXPECT_EQ(https.out, "https 200 TLSv1.3\n") << https.err;
    // Searches the whole log of the run, so neither the page request nor anything else from
    // loopback may have been refused at any point.
    EXPECT_EQ(bridge->err().find("tls-only: plain connection from 127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace ethe2e
