// Reads generated trace files of 30 MB and 300 MB (a purchase frame and its answer, over and
// over, card data in both) as morva-trace does, output discarded, and prints the throughput
// and the process's peak resident memory after each: flat memory shows as the same peak.
// Usage: trace_reader_bench [MB...]

#include "bridge/diag/trace.hpp"
#include "trace/trace_reader.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Discards what is written.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Peak resident set, from the kernel's status file; 0 where there is none.
long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

std::uintmax_t writeTrace(const std::filesystem::path& path, std::uintmax_t bytes) {
    const std::string frame =
        R"({"method":"Purchase","step":0,"params":{"amount":"100","discount":"","facepay":"","merchantId":"4111 1111 1111 1111"}})"
        "\0"s;
    const std::string answer =
        R"({"method":"Purchase","step":0,"params":{"code":"00","track2":"4111111111111111=2512"},"error":false,"errorDescription":""})"
        "\0"s;
    std::string block;
    while (block.size() < (1u << 20)) {
        block += morva::diag::traceRecord(frame, 0) + morva::diag::traceRecord(answer, 0);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uintmax_t written = 0;
    while (written < bytes) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::stol(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {30, 300};
    }
    const auto path = std::filesystem::temp_directory_path() / "morva-trace-bench.log";
    for (long megabytes : sizes) {
        const std::uintmax_t size = writeTrace(path, static_cast<std::uintmax_t>(megabytes) << 20);
        const long before = peakKilobytes();
        morva::trace::ReaderOptions options;
        options.files = {path.string()};
        NullBuffer null;
        std::ostream out(&null);
        std::istringstream in;
        const auto start = std::chrono::steady_clock::now();
        const int status = morva::trace::readTraces(options, {in, out, out});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf(
            "%6.1f MB read in %.2f s: %.1f MB/s, status %d, peak resident %ld kB (%ld kB before "
            "reading)\n",
            static_cast<double>(size) / (1 << 20), seconds,
            static_cast<double>(size) / (1 << 20) / seconds, status, peakKilobytes(), before);
    }
    std::filesystem::remove(path);
    return 0;
}
