// The access key: its file, the constant-time comparison, where a request presents it, and
// the slow-down of an address that guesses.

#include "front/access_key.hpp"
#include "front/key_gate.hpp"
#include "front/key_throttle.hpp"
#include "front/presented_key.hpp"
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <boost/asio/ip/address.hpp>

#include <unistd.h>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using morva::front::KeySource;
namespace fs = std::filesystem;

// The wrong keys differ in the first byte, in the last byte or in length (18 and 20 characters
// against 19), so a comparison that skips an end or checks only the shorter length is caught.
TEST(SameSecret, IsTrueForEqualKeysOnly) {
    const std::string key = "0123456789abcdefXYZ";
    const std::pair<std::string, bool> cases[] = {
        {key, true},
        {"0123456789abcdefXYz", false},  // last byte
        {"1123456789abcdefXYZ", false},  // first byte
        {"0123456789abcdefXY", false},   // a prefix
        {key + "Z", false},              // longer
        {"", false},
        {std::string(key.size(), '\0'), false},
    };
    for (const auto& [presented, same] : cases) {
        EXPECT_EQ(morva::front::sameSecret(key, presented), same) << presented;
    }
    EXPECT_TRUE(morva::front::sameSecret("", ""));
}

// Tests write the key file in a temporary directory of their own. The default permissions are mode
// 0600, which readKeyFile accepts, so a test about the content is not stopped by the check on
// permissions.
class KeyFile : public ::testing::Test {
  protected:
    fs::path write(const std::string& text,
                   fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        const auto path = dir_ / "ecr.key";
        dir_.write("ecr.key", text);
        fs::permissions(path, perms);
        return path;
    }
    testsupport::TempDir dir_{"morva-key"};
};

TEST_F(KeyFile, HoldsOneLineOfSixteenVisibleCharactersAtLeast) {
    // Exactly 16 characters, the shortest key allowed; the 15 characters of "short-key-15chr" mark
    // the other side of the limit. The keys with blanks and with a two-byte UTF-8 letter are 16
    // bytes long too, so they pass the length check and fail on their characters. An empty problem
    // in the table means the key is accepted, without the blanks and line ends around it.
    const std::string key = "s3cret-s3cret-16";
    const std::pair<std::string, std::string> cases[] = {
        {key, ""},
        {key + "\n", ""},
        {"  \t" + key + " \r\n\n", ""},
        {"short-key-15chr", "the key is shorter than 16 characters"},
        {"\n", "the key is shorter than 16 characters"},
        {key + "\n" + key + "\n", "holds more than one line; the key is one line"},
        {"s3cret s3cret 16", "the key may hold only visible ASCII characters, no blanks"},
        {"s3cret-s3cret-\xc3\xa9", "the key may hold only visible ASCII characters, no blanks"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        const auto path = write(text);
        auto read = morva::front::readKeyFile(path);
        if (problem.empty()) {
            EXPECT_EQ(read.problem, "");
            EXPECT_EQ(read.key, key);
        } else {
            EXPECT_EQ(read.problem, "key file " + path.string() + ": " + problem);
            // A rejected file gives no key along with the problem, so a caller that overlooks the
            // message has nothing to compare with.
            EXPECT_EQ(read.key, "");
        }
    }
}

TEST_F(KeyFile, MustExistBeReadableAndKeptFromOtherUsers) {
    const auto missing = dir_ / "none.key";
    EXPECT_EQ(morva::front::readKeyFile(missing).problem,
              "key file " + missing.string() + ": does not exist");
    // Mode 0404: the read bit for others is enough for a refusal, although the content is a good
    // key. Mode 0440 below passes, since a group may share the file.
    auto path = write("s3cret-s3cret-16", fs::perms::owner_read | fs::perms::others_read);
    EXPECT_EQ(morva::front::readKeyFile(path).problem,
              "key file " + path.string() +
                  ": other users can read it (make it mode 0600, or 0640 with the service's "
                  "group)");
    path = write("s3cret-s3cret-16", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(morva::front::readKeyFile(path).problem, "");
    // Root ignores permission bits, so the unreadable file would be read and the check would fail
    // there.
    if (::geteuid() != 0) {  // root reads anything
        path = write("s3cret-s3cret-16", fs::perms::none);
        EXPECT_EQ(morva::front::readKeyFile(path).problem,
                  "key file " + path.string() + ": cannot be read");
    }
}

// current follows the file without another call to load: after each write the next call returns
// the new key. A key that is too short (9 characters) or a removed file leaves the last good key
// in force, and a later good file is taken up again.
TEST_F(KeyFile, ANewKeyInTheFileIsTakenAndABadOneLeavesTheOldInUse) {
    auto path = write("first-key-0123456");
    std::string problem;
    auto key = morva::front::AccessKey::load(path, problem);
    ASSERT_TRUE(key) << problem;
    EXPECT_EQ(key->current(), "first-key-0123456");
    write("second-key-012345678");
    EXPECT_EQ(key->current(), "second-key-012345678");
    write("too-short");
    EXPECT_EQ(key->current(), "second-key-012345678");
    fs::remove(path);
    EXPECT_EQ(key->current(), "second-key-012345678");
    write("third-key-0123456789");
    EXPECT_EQ(key->current(), "third-key-0123456789");

    // The first load has no earlier key to fall back on, so it returns nothing and puts the reason
    // in problem.
    EXPECT_FALSE(morva::front::AccessKey::load(dir_ / "none.key", problem));
    EXPECT_EQ(problem, "key file " + (dir_ / "none.key").string() + ": does not exist");
}

morva::front::HttpRequest request(std::string target,
                                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    // The number 11 is Beast's form of HTTP/1.1.
    morva::front::HttpRequest r{boost::beast::http::verb::get, target, 11};
    for (auto& [name, value] : headers) {
        // insert adds a field even if the name is there already, while set would replace it.
        r.insert(name, value);
    }
    return r;
}

// The table fixes the order of precedence and how each source is decoded. The header's value is
// taken as it stands, apart from blanks around it. The query is split at & before escapes are
// resolved, so key=k%2B3%26x gives "k+3&x"; a plus sign stays a plus, and a broken escape such as
// %zz is kept as text. Parameter names must match in full, so keys and mykey do not count.
TEST(PresentedKey, ComesFromTheHeaderTheQueryOrThePagesCookie) {
    struct Case {
        const char* name;
        morva::front::HttpRequest request;
        // Passed on to presentedKey; when false, a cookie is ignored even if it holds a key.
        bool cookieToo;
        KeySource source;
        std::string value;
    };
    const Case cases[] = {
        {"none", request("/echo"), true, KeySource::none, ""},
        {"header", request("/echo", {{"Authorization", "Bearer abc+/="}}), true, KeySource::header,
         "abc+/="},
        {"header, scheme in any case", request("/echo", {{"Authorization", "bEARER  k1 "}}), true,
         KeySource::header, "k1"},
        {"another scheme is none", request("/echo", {{"Authorization", "Basic dTpw"}}), true,
         KeySource::none, ""},
        {"query", request("/echo?key=k2"), true, KeySource::query, "k2"},
        {"query, escaped", request("/echo?a=1&key=k%2B3%26x&b"), true, KeySource::query, "k+3&x"},
        {"query, plus as it stands", request("/echo?key=a+b"), true, KeySource::query, "a+b"},
        {"query, broken escape", request("/echo?key=a%zz"), true, KeySource::query, "a%zz"},
        {"query, no such parameter", request("/echo?keys=x&mykey=y"), true, KeySource::none, ""},
        {"cookie", request("/echo", {{"Cookie", "a=1; morva_key=k%3B4"}}), true, KeySource::cookie,
         "k;4"},
        {"cookie not taken for the page", request("/", {{"Cookie", "morva_key=k5"}}), false,
         KeySource::none, ""},
        {"header before query before cookie",
         request("/echo?key=q", {{"Cookie", "morva_key=c"}, {"Authorization", "Bearer h"}}), true,
         KeySource::header, "h"},
        {"query before cookie", request("/echo?key=q", {{"Cookie", "morva_key=c"}}), true,
         KeySource::query, "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto presented = morva::front::presentedKey(c.request, c.cookieToo);
        EXPECT_EQ(presented.source, c.source);
        EXPECT_EQ(presented.value, c.value);
    }
}

TEST(PresentedKey, TheCookieCarriesAnyKeyBackWhole) {
    const std::string key = "a;b,c\"d\\e%f=g+h/i";
    const std::string cookie = morva::front::keyCookie(key);
    // Characters that would break a cookie value are escaped: the semicolon, comma, quote and
    // backslash, and the percent sign so that decoding is unambiguous. The signs =, + and / stay.
    // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps it out of requests from
    // other sites.
    EXPECT_EQ(cookie,
              "morva_key=a%3bb%2cc%22d%5ce%25f=g+h/i; HttpOnly; SameSite=Strict; Path=/echo");
    // A browser sends back only the name and value, so the attributes are cut off. The search
    // starts at 10, just after "morva_key=", and the first semicolon found ends the value because
    // those inside the key are escaped.
    auto presented = morva::front::presentedKey(
        request("/echo", {{"Cookie", cookie.substr(0, cookie.find(';', 10))}}), true);
    EXPECT_EQ(presented.value, key);
}

// take reserves a turn and tells when to answer; done gives it back and reports whether the key
// was wrong. Both get the time as an argument, so the test covers a minute without sleeping.
TEST(KeyThrottle, SlowsAnAddressAfterFiveWrongKeysToOneAnswerASecond) {
    morva::front::KeyThrottle throttle;
    const auto t0 = morva::front::KeyThrottle::Clock::now();
    const std::string guesser = "10.0.0.9";
    for (int i = 0; i < 5; ++i) {
        auto turn = throttle.take(guesser, t0);
        EXPECT_FALSE(turn.refused);
        EXPECT_EQ(turn.at, t0) << i;
        // The third argument is true for a wrong key. These five count against the address, but
        // each is still answered at once.
        throttle.done(guesser, turn, true, t0);
    }
    // From the sixth on, one turn a second, three waiting at most; the rest refused at once.
    std::vector<morva::front::KeyThrottle::Turn> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(throttle.take(guesser, t0));
        EXPECT_FALSE(waiting.back().refused);
        EXPECT_EQ(waiting.back().at, t0 + 1s * i);
    }
    // The turns at t0, t0 + 1 s and t0 + 2 s are all still open, so there is no place for a
    // fourth.
    EXPECT_TRUE(throttle.take(guesser, t0).refused);
    // Another address is not held up.
    EXPECT_EQ(throttle.take("10.0.0.10", t0).at, t0);
    // The right key, in its turn, is judged like any other: it is not refused.
    throttle.done(guesser, waiting[0], false, t0);
    auto right = throttle.take(guesser, t0);
    EXPECT_FALSE(right.refused);
    // Finishing the first turn freed a place in the queue but not an earlier time: the new turn
    // comes after the last one reserved.
    EXPECT_EQ(right.at, t0 + 3s);
    throttle.done(guesser, waiting[1], true, t0 + 1s);
    throttle.done(guesser, waiting[2], true, t0 + 2s);
    throttle.done(guesser, right, false, t0 + 3s);
    // A minute without a wrong key: forgotten.
    auto later = throttle.take(guesser, t0 + 2s + 60s);
    EXPECT_EQ(later.at, t0 + 2s + 60s);
    EXPECT_EQ(throttle.remembered(), 0u);
}

TEST(KeyThrottle, RemembersABoundedNumberOfAddresses) {
    morva::front::ThrottleLimits limits;
    // Ten addresses each give one wrong key within nine seconds, too soon for a minute to clear
    // them, so it is the limit of 3 that keeps the number down.
    limits.addresses = 3;
    morva::front::KeyThrottle throttle(limits);
    const auto t0 = morva::front::KeyThrottle::Clock::now();
    for (int i = 0; i < 10; ++i) {
        const std::string address = "10.0.0." + std::to_string(i);
        throttle.done(address, throttle.take(address, t0 + 1s * i), true, t0 + 1s * i);
    }
    EXPECT_EQ(throttle.remembered(), 3u);
}

// One machine can usually choose among the addresses of its /64, so counting single addresses
// would give it a fresh start with each. The first four groups are kept and the rest dropped. An
// IPv4 address mapped into IPv6 counts as the plain IPv4 address, so both forms share one entry.
TEST(KeyGate, CountsAnIpv6MachineByItsSlash64) {
    using boost::asio::ip::make_address;
    EXPECT_EQ(morva::front::throttleAddress(make_address("192.0.2.7")), "192.0.2.7");
    EXPECT_EQ(morva::front::throttleAddress(make_address("::ffff:192.0.2.7")), "192.0.2.7");
    EXPECT_EQ(morva::front::throttleAddress(make_address("2001:db8:1:2:aa:bb:cc:dd")),
              "2001:db8:1:2::/64");
}

}  // namespace
