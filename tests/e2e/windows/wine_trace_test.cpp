// morva-trace.exe under Wine: a trace file read back with card data masked and a record cut
// short, and the exit statuses of a bad command line and a missing file.

#include "tests/e2e/windows/wine_session.hpp"
#include "tests/support/trace_text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace winetest;
using namespace std::string_literals;

const std::string t1 = "2021-01-27 14:05:09 PM Jan Wed";
const std::string t2 = "2021-01-27 14:05:11 PM Jan Wed";
// The card number sits in a field not meant for one, with spaces. The output is expected to keep
// six leading and four trailing digits and the spacing: 4111 11** **** 1111.
const std::string purchase =
    R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":"4111 1111 1111 1111"}})";
// The track is 16 digits, a separator and 4 digits, which gives the 21 bytes named in the masked
// output.
const std::string answer =
    R"({"method":"Purchase","step":0,"params":{"code":"00","track2":"4111111111111111=2512"},"error":false,"errorDescription":""})";

TEST(WineTrace, ReadsATraceFileMaskedAndTellsTheDirection) {
    WINE_TEST_REQUIRE(traceExe());
    // The payload has 16 characters, the count the error line must give; the last four characters
    // of the record text are dropped below.
    const std::string cut = testsupport::traceRecordText(t2, "{\"method\":\"Purch");
    // The s suffix keeps the zero byte: a plain "\0" literal would append nothing.
    session()->scratch().write("trace.log", testsupport::traceRecordText(t1, purchase + "\0"s) +
                                                testsupport::traceRecordText(t2, answer + "\0"s) +
                                                cut.substr(0, cut.size() - 4));
    const std::string file = windowsPath(session()->scratch() / "trace.log");
    auto r = session()->run({traceExe().string(), file});
    // The cut record is reported on the error stream, yet the status stays 0 and the part that was
    // read is still printed with "?" as its direction.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        t1 +
            R"( ECR->terminal {"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":"4111 11** **** 1111"}})" +
            "\r\n" + t2 +
            R"( terminal->ECR {"method":"Purchase","step":0,"params":{"code":"00","track2":"<masked 21 bytes>"},"error":false,"errorDescription":""})" +
            "\r\n" + t2 + R"( ?             {"method":"Purch)" + "\r\n");
    EXPECT_EQ(r.err,
              "morva-trace: " + file + ": line 21: the record is cut short after 16 bytes\r\n");
}

TEST(WineTrace, ExitStatuses) {
    WINE_TEST_REQUIRE(traceExe());
    auto bad = session()->run({traceExe().string(), "--bogus"});
    // Status 2 stands for a bad command line, 1 below for a file that cannot be opened.
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err, "morva-trace: unknown option '--bogus'\r\nTry 'morva-trace --help'.\r\n");

    // The scratch directory is shared by the session's tests, so none of them may create this
    // name.
    const std::string missing = windowsPath(session()->scratch() / "missing.log");
    auto gone = session()->run({traceExe().string(), missing});
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(gone.err, "morva-trace: " + missing + ": cannot open: No such file or directory\r\n");
}

}  // namespace
