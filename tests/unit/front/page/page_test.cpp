/*
 * Renders the home page for various hosts and checks the finished HTML as plain text. The host
 * should affect only the WebSocket URL in one script line, so the tests find that line by its
 * fixed start and compare what surrounds it with a page rendered for an ordinary host. Other tests
 * compare the embedded libraries with the files under the node modules directory, follow the order
 * of the document's parts, and look through src and href values for foreign hosts. Substring
 * counting is the shared tool, since a duplicate part is as wrong as a missing one.
 */
#include "front/page/page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front/page/assets.hpp"
#include "front/page/js_string.hpp"

namespace {

// The text ends right where the host begins, so adding its length to its position gives the offset
// of the host.
const std::string urlLineStart = "var wsUrl = \"ws://";

// Binary mode keeps line endings as they are on disk, which the byte comparison needs. A file that
// cannot be opened is recorded as a failure here and read as empty, and the caller carries on.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts overlapping matches too, because the search resumes one byte after the last hit: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of UTF-8 text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(RenderHome, InsertsTheWebSocketUrlForTheHost) {
    struct Case {
        std::string host;
        std::string line;
    };
    const Case cases[] = {
        {"127.0.0.1:3000", "var wsUrl = \"ws://127.0.0.1:3000/echo\";"},
        {"localhost:8080", "var wsUrl = \"ws://localhost:8080/echo\";"},
        {"[::1]:3000", "var wsUrl = \"ws://[::1]:3000/echo\";"},
        {"kassa", "var wsUrl = \"ws://kassa/echo\";"},
        {"", "var wsUrl = \"ws:///echo\";"},
    };
    for (const Case& c : cases) {
        const std::string page = morva::front::page::renderHome(c.host);
        EXPECT_EQ(count(page, c.line), 1u) << c.host;
        // The bare start is counted as well, so a second URL line with some other host would not
        // slip through.
        EXPECT_EQ(count(page, urlLineStart), 1u) << c.host;
    }
}

TEST(RenderHome, PagesDifferOnlyAtTheHost) {
    const std::string a = morva::front::page::renderHome("127.0.0.1:3000");
    EXPECT_EQ(morva::front::page::renderHome("127.0.0.1:3000"), a);

    const std::size_t at = a.find(urlLineStart) + urlLineStart.size();
    const std::string before = a.substr(0, at);
    const std::string after = a.substr(at + std::string("127.0.0.1:3000").size());
    for (const std::string host : {"10.0.0.5:3000", "", "\"</script>", "host\xE2\x80\xA8"}) {
        const std::string page = morva::front::page::renderHome(host);
        EXPECT_EQ(page, before + morva::front::page::escapeJsString(host) + after) << host;
    }
}

// A hostile Host must leave the document's structure as it is: the same script and style
// elements, no comment opened, the URL string still closed on its own line.
TEST(RenderHome, HostileHostsStayInsideTheString) {
    const std::string plain = morva::front::page::renderHome("127.0.0.1:3000");
    const std::string hostile[] = {
        "\";alert(1);//",
        "'</script><script>alert(1)</script>",
        "</SCRIPT><!--<script>",
        "<!--",
        "x\\",
        "x\\\";alert(1)//",
        "a\nb\rc\xE2\x80\xA8"
        "d\xE2\x80\xA9"
        "e",
        std::string("\0\x01\x1f\x7f", 4),
        "\xFF\xFE\xC0\xBC/script\xC0\xBE",
        "]]>-->`${alert(1)}`",
    };
    for (const std::string& host : hostile) {
        const std::string page = morva::front::page::renderHome(host);
        SCOPED_TRACE(testing::PrintToString(host));
        const std::size_t start = page.find(urlLineStart);
        ASSERT_NE(start, std::string::npos);
        // The line ends at the first newline, so a raw newline from the host would cut it short
        // and the check of its ending would fail.
        const std::size_t end = page.find('\n', start);
        const std::string line = page.substr(start, end - start);
        // The 7 is the length of the fixed ending /echo"; so what remains is just the escaped
        // host.
        const std::string inner =
            line.substr(urlLineStart.size(), line.size() - urlLineStart.size() - 7);
        EXPECT_EQ(line.substr(line.size() - 7), "/echo\";");
        // Only harmless ASCII and \uXXXX escapes between the quotes.
        const std::string harmless = ".:-_/[]@%~!$()*,;";
        for (std::size_t i = 0; i < inner.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(inner[i]);
            if (c == '\\') {
                // Stops the test here if fewer than six characters are left, before the lines
                // below index past the backslash.
                ASSERT_LE(i + 6, inner.size());
                EXPECT_EQ(inner[i + 1], 'u');
                for (std::size_t k = i + 2; k < i + 6; ++k) {
                    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(inner[k]))) << inner;
                }
                // Five more characters plus the loop's own increment step over the whole
                // six-character escape.
                i += 5;
            } else {
                EXPECT_TRUE(std::isalnum(c) ||
                            harmless.find(static_cast<char>(c)) != std::string::npos)
                    << inner;
            }
        }
        for (const std::string tag : {"<script", "</script", "<style", "</style", "<!--"}) {
            // Tags are counted in lower case because HTML ignores their case, so "</SCRIPT" from a
            // host would be counted too. The plain page gives the expected number, as it has
            // script and style tags of its own.
            EXPECT_EQ(count(lower(page), tag), count(lower(plain), tag)) << tag;
        }
        EXPECT_EQ(page.size(), plain.size() - std::string("127.0.0.1:3000").size() +
                                   morva::front::page::escapeJsString(host).size());
    }
}

// The libraries are in the page byte for byte as npm delivered them.
TEST(RenderHome, EmbedsTheLibrariesWhole) {
    const std::string root = MORVA_NODE_MODULES;
    struct Asset {
        std::string_view embedded;
        std::string file;
    };
    const Asset assets[] = {
        {morva::front::page::assets::bootstrapCss, root + "/bootstrap/dist/css/bootstrap.min.css"},
        {morva::front::page::assets::bootstrapThemeCss,
         root + "/bootstrap/dist/css/bootstrap-theme.min.css"},
        {morva::front::page::assets::jqueryJs, root + "/jquery/dist/jquery.min.js"},
        {morva::front::page::assets::bootstrapJs, root + "/bootstrap/dist/js/bootstrap.min.js"},
    };
    const std::string page = morva::front::page::renderHome("127.0.0.1:3000");
    std::size_t total = 0;
    for (const Asset& asset : assets) {
        const std::string file = readFile(asset.file);
        // A size floor catches an empty or truncated file, which could otherwise match an equally
        // empty embedded copy.
        ASSERT_GT(file.size(), 20000u) << asset.file;
        EXPECT_EQ(asset.embedded.size(), file.size()) << asset.file;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole libraries into the
        // test log.
        EXPECT_TRUE(asset.embedded == file) << asset.file;
        EXPECT_EQ(count(page, file), 1u) << asset.file;
        total += file.size();
    }
    EXPECT_GT(page.size(), total);
    // The page's own markup, styles and scripts must fit in 40000 bytes on top of the libraries,
    // which also rules out a second copy of a larger one.
    EXPECT_LT(page.size(), total + 40000);
    EXPECT_NE(morva::front::page::assets::jqueryJs.find("jQuery v2.1.4"), std::string_view::npos);
    EXPECT_NE(morva::front::page::assets::bootstrapJs.find("Bootstrap v3.3.5"),
              std::string_view::npos);
}

// The document's parts come in their order, each once.
TEST(RenderHome, AssemblesTheDocumentInOrder) {
    const std::string page = morva::front::page::renderHome("127.0.0.1:3000");
    EXPECT_EQ(
        page.rfind("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">", 0), 0u);
    const std::vector<std::string> parts = {
        "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
        "<title>Эмулятор кассового аппарата</title>",
        "b { color: blue; }",
        "b.notify { color: orange; }",
        "b.err { color: red; }",
        "<meta name=\"author\" content=\"Dravenko\">",
        std::string(morva::front::page::assets::bootstrapCss),
        std::string(morva::front::page::assets::bootstrapThemeCss),
        ".btn { overflow: hidden; }",
        urlLineStart,
        "</head>",
        "<body>",
        "Generic PoS driver",
        "Эмулятор кассового аппарата</h3>",
        "Dravenko ECR JSON protocol",
        ">Параметры<",
        ">Методы<",
        ">Сервисы<",
        ">Данные<",
        std::string(morva::front::page::assets::jqueryJs),
        std::string(morva::front::page::assets::bootstrapJs),
        "</body>",
        "</html>",
    };
    // Each search starts where the previous part ended, so a part that is present but too early is
    // reported as not found. The count over the whole page then rules out a repeat before or after
    // that place.
    std::size_t pos = 0;
    for (const std::string& part : parts) {
        const std::size_t found = page.find(part, pos);
        // Only the first 80 bytes are printed, since some parts are entire libraries.
        ASSERT_NE(found, std::string::npos) << part.substr(0, 80);
        EXPECT_EQ(count(page, part), 1u) << part.substr(0, 80);
        pos = found + part.size();
    }
    // jQuery ends in a line comment: each library needs a script element of its own.
    EXPECT_EQ(count(page, "\n<script>\n"), 3u);
    EXPECT_EQ(count(page, "</script>"), 3u);
}

// Every src and href attribute of the page points inside it or at its own host.
TEST(RenderHome, RefersToNoOtherHost) {
    // Lower case lets one search cover every spelling of attribute names, schemes and CSS
    // keywords.
    const std::string page = lower(morva::front::page::renderHome("127.0.0.1:3000"));
    std::size_t attributes = 0;
    for (const std::string name : {"src", "href"}) {
        for (std::size_t pos = page.find(name); pos != std::string::npos;
             pos = page.find(name, pos + 1)) {
            std::size_t at = pos + name.size();
            while (at < page.size() && page[at] == ' ')
                ++at;
            // The name also turns up as ordinary text, for example in script code; without an
            // equals sign after it, it is skipped.
            if (at >= page.size() || page[at] != '=')
                continue;
            ++at;
            while (at < page.size() && (page[at] == ' ' || page[at] == '"' || page[at] == '\''))
                ++at;
            ++attributes;
            // Eight characters are enough for the longest prefix tested, "https:".
            const std::string value = page.substr(at, 8);
            EXPECT_NE(value.rfind("http:", 0), 0u) << page.substr(pos, 60);
            EXPECT_NE(value.rfind("https:", 0), 0u) << page.substr(pos, 60);
            EXPECT_NE(value.rfind("//", 0), 0u) << page.substr(pos, 60);
        }
    }
    // Without a minimum, a scan that matched nothing would pass with no value checked.
    EXPECT_GT(attributes, 10u);  // the menu's entries at least
    EXPECT_EQ(page.find("@import"), std::string::npos);
    EXPECT_EQ(page.find("url(http"), std::string::npos);
    EXPECT_EQ(page.find("url(//"), std::string::npos);
}

}  // namespace
