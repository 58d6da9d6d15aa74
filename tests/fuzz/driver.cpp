// Runs a fuzz target without libFuzzer, so that every build fuzzes a little: each input file
// given, then a bounded number of pseudo-random mutations of them, the same for the same seed.
// An input that crashes, breaks a property, trips a sanitizer or runs too long is saved as the
// artifact file, which the same program runs again when given as its argument.

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature and GCC through the macro below. The test is nested because
// a preprocessor without __has_feature could not parse it on the same line as defined().
#define MORVA_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MORVA_FUZZ_ASAN 1
#endif

#ifdef MORVA_FUZZ_ASAN
#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>
#endif

// Supplied by the fuzz target linked with this driver. It reports a failure by ending the process;
// its return value is not used.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input being run and where to save it. Signal handlers and sanitizer callbacks can reach
// nothing else, so these two live at namespace scope.
struct Running {
    // Null means that no input is running. The fields are volatile so that a handler interrupting
    // the target sees what runOne stored.
    const std::uint8_t* volatile data = nullptr;
    volatile std::size_t size = 0;
    // A fixed array, since a handler must not allocate. parseOptions fills it before any handler
    // is installed.
    char artifact[4096] = "crash-input";
};
Running running;

// write may take only part of the bytes, so it is repeated from where it stopped. An error ends
// the loop silently, as a handler has nobody to tell.
void writeAll(int fd, const void* bytes, std::size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n <= 0) {
            return;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Avoids stdio, whose locks and buffers may be in use at the moment a signal arrives.
void say(const char* text) {
    writeAll(2, text, std::strlen(text));
}

// Async-signal-safe: open, write and close only.
void saveRunning() {
    // A failure outside a run, such as one in the mutator, has no input to save.
    if (running.data == nullptr) {
        return;
    }
    // An artifact from an earlier run is overwritten.
    int fd = ::open(running.artifact, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        say("fuzz driver: cannot save the input\n");
        return;
    }
    writeAll(fd, running.data, running.size);
    ::close(fd);
    say("fuzz driver: the input is saved as ");
    say(running.artifact);
    say("\n");
}

// Restoring the default action before raising again lets the process die of the same signal, so
// the caller sees the real cause. With this handler still in place the signal would come back
// here.
void onFatalSignal(int signal) {
    saveRunning();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Unlike a fault, a timeout has no signal worth passing on, so the process leaves with a status of
// its own. _exit skips destructors and stdio flushing, which must not run inside a handler.
void onAlarm(int) {
    say("fuzz driver: an input ran longer than the time limit\n");
    saveRunning();
    ::_exit(70);
}

void installHandlers() {
    // With AddressSanitizer its own handlers report faults and call back below.
#ifdef MORVA_FUZZ_ASAN
    const int signals[] = {SIGABRT, SIGILL};
    // The runtime calls this once it has reported an error and is about to end the process, while
    // the input is still in memory.
    __sanitizer_set_death_callback(saveRunning);
    // GCC links the undefined-behaviour runtime as a library of its own, with its own callback.
    if (void* ubsan = ::dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        using SetCallback = void (*)(void (*)());
        // RTLD_NOLOAD finds the library only if it is already in the process. If the library or
        // its function is absent, this step is passed over.
        if (auto set =
                reinterpret_cast<SetCallback>(::dlsym(ubsan, "__sanitizer_set_death_callback"))) {
            set(saveRunning);
        }
    }
#else
    // Without the sanitizer nobody else catches memory and arithmetic faults, so they are handled
    // here too.
    const int signals[] = {SIGABRT, SIGILL, SIGSEGV, SIGBUS, SIGFPE};
#endif
    for (int s : signals) {
        std::signal(s, onFatalSignal);
    }
    std::signal(SIGALRM, onAlarm);
}

// The defaults are repeated in the usage text below, so change both together.
struct Options {
    std::size_t runs = 0;
    std::uint64_t seed = 1;
    double seconds = 0;  // 0: no limit
    std::size_t maxLen = 4096;
    // Whole seconds, handed to alarm(), for which 0 means no limit.
    unsigned timeout = 10;
    std::string dict;
    bool trace = false;
    std::vector<std::string> paths;
};

// Used as a printf format with the program name as its one argument, so a percent sign in the text
// would have to be doubled.
const char usage[] =
    "usage: %s [options] PATH...\n"
    "  PATH             an input file, or a directory whose files are inputs\n"
    "  --runs=N         mutations to run after the inputs (default 0)\n"
    "  --seed=N         seed of the mutations (default 1)\n"
    "  --seconds=S      stop the mutations after S seconds (default no limit)\n"
    "  --max-len=N      longest mutated input (default 4096)\n"
    "  --timeout=S      longest time for one input (default 10)\n"
    "  --dict=FILE      tokens to insert, in libFuzzer's dictionary format\n"
    "  --artifact=FILE  where to save an input that fails (default crash-input)\n"
    "  --trace          name every input on standard error before running it\n";

// Returns nothing for a command line it cannot use, and main then prints the usage text. Options
// and paths may be mixed in any order.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!arg.starts_with("--")) {
            options.paths.emplace_back(arg);
            continue;
        }
        // Only the first equals sign splits: --dict=a=b gives the name --dict and the value a=b.
        // Without one, substr takes the whole argument as the name.
        std::size_t equals = arg.find('=');
        std::string_view name = arg.substr(0, equals);
        std::string value(equals == std::string_view::npos ? "" : arg.substr(equals + 1));
        try {
            // The only option without a value; --trace=1 matches no branch below and is refused.
            if (name == "--trace" && equals == std::string_view::npos) {
                options.trace = true;
            } else if (equals == std::string_view::npos || value.empty()) {
                return std::nullopt;
            } else if (name == "--runs") {
                options.runs = std::stoull(value);
            } else if (name == "--seed") {
                options.seed = std::stoull(value);
            } else if (name == "--seconds") {
                options.seconds = std::stod(value);
            } else if (name == "--max-len") {
                options.maxLen = std::stoull(value);
            } else if (name == "--timeout") {
                options.timeout = static_cast<unsigned>(std::stoul(value));
            } else if (name == "--dict") {
                options.dict = value;
            } else if (name == "--artifact" && value.size() < sizeof running.artifact) {
                // The length test in the condition leaves room for the closing zero byte; a longer
                // path falls through to the refusal.
                std::strcpy(running.artifact, value.c_str());
            } else {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            // The number conversions throw for text such as "abc" and for values out of range.
            return std::nullopt;
        }
    }
    return options;
}

// An empty file gives an empty string, which is a valid input; only a file that cannot be opened
// gives no value.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Input {
    std::string name;
    std::string bytes;
};

bool loadInputs(const std::vector<std::string>& paths, std::vector<Input>& inputs) {
    for (const std::string& path : paths) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // A missing path is not a directory either, so it is taken for a file and reported by the
        // read below.
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
            // The order of a directory listing is unspecified, and the mutator picks inputs by
            // index, so without sorting the same seed could give other mutations.
            std::sort(files.begin(), files.end());
        } else {
            files.emplace_back(path);
        }
        for (const auto& file : files) {
            std::optional<std::string> bytes = readFile(file);
            if (!bytes) {
                std::fprintf(stderr, "fuzz driver: cannot read %s\n", file.c_str());
                // One unreadable file fails the whole load, so a run does not quietly cover less
                // than it was asked to.
                return false;
            }
            inputs.push_back({file.string(), std::move(*bytes)});
        }
    }
    return true;
}

// The -1 lets loadDictionary check both digits of an escape before it combines them.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// libFuzzer's dictionary format: one token a line between double quotes, optionally behind
// a name and "="; \\, \" and \xNN escapes; "#" starts a comment line.
bool loadDictionary(const std::string& path, std::vector<std::string>& tokens) {
    std::optional<std::string> text = readFile(path);
    if (!text) {
        std::fprintf(stderr, "fuzz driver: cannot read %s\n", path.c_str());
        return false;
    }
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t first = line.find_first_not_of(" \t");
        std::size_t open = line.find('"');
        // The last quote on the line closes the token, so escaped quotes inside need no special
        // search. With a single quote both positions are equal and the line is skipped.
        std::size_t close = line.rfind('"');
        if (first == std::string::npos || line[first] == '#' || open == std::string::npos ||
            close == open) {
            continue;
        }
        std::string token;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                char next = line[i + 1];
                // Both digits must lie before the closing quote. Otherwise the escape is treated
                // like any other and yields the character after the backslash, here x.
                if (next == 'x' && i + 3 < close && hexDigit(line[i + 2]) >= 0 &&
                    hexDigit(line[i + 3]) >= 0) {
                    // \x2a gives 2 * 16 + 10 = 42.
                    token.push_back(
                        static_cast<char>(hexDigit(line[i + 2]) * 16 + hexDigit(line[i + 3])));
                    // Three here and one from the loop step over the four characters of the
                    // escape.
                    i += 3;
                } else {
                    token.push_back(next);
                    i += 1;
                }
            } else {
                token.push_back(line[i]);
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// A SplitMix64 generator: the state is a counter that grows by a fixed odd step, and next()
// scrambles a copy of it. Unsigned wraparound is intended. One seed gives one sequence of draws,
// which makes a run repeatable, and any seed works, 0 included.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The bound must not be 0. Callers check for an empty container first or add 1 to its size.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

  private:
    std::uint64_t state_;
};

// Bytes that matter to JSON, UTF-8 and the framing.
constexpr unsigned char interesting[] = {
    0x00, 0x01, 0x08, 0x0a, 0x0d, 0x1f, ' ',  '"',  '\\', '/',  '{',  '}',  '[',  ']',  ',',
    ':',  'u',  'e',  'E',  '.',  '-',  '+',  '0',  '9',  '<',  '>',  '&',  0x7f, 0x80, 0xa8,
    0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};

// Makes new inputs by changing old ones at random. It keeps references to the inputs and tokens,
// so both must outlive it.
class Mutator {
  public:
    Mutator(std::uint64_t seed, const std::vector<Input>& inputs,
            const std::vector<std::string>& tokens, std::size_t maxLen)
        : random_(seed), inputs_(inputs), tokens_(tokens), maxLen_(maxLen) {}

    std::string next() {
        std::string bytes;
        // One time in four the start is an earlier result, otherwise a given input. With neither
        // at hand it is an empty string.
        if (!recent_.empty() && random_.below(4) == 0) {
            bytes = recent_[random_.below(recent_.size())];
        } else if (!inputs_.empty()) {
            bytes = inputs_[random_.below(inputs_.size())].bytes;
        }
        // One to six changes are stacked on each other.
        std::size_t count = 1 + random_.below(6);
        for (std::size_t i = 0; i < count; ++i) {
            mutateOnce(bytes);
        }
        // Single changes may overshoot the limit, so the cut comes after them and before the
        // result is kept, which stops inputs from growing from one mutation to the next.
        if (bytes.size() > maxLen_) {
            bytes.resize(maxLen_);
        }
        // Later mutations build on earlier ones, as a fuzzer's corpus grows.
        if (recent_.size() < 64) {
            recent_.push_back(bytes);
        } else {
            // The pool stays at 64 entries, so its memory is bounded by 64 times maxLen_.
            recent_[random_.below(recent_.size())] = bytes;
        }
        return bytes;
    }

  private:
    // The extra 1 allows the place after the last byte, and makes an empty string work, where the
    // result is 0.
    std::size_t position(const std::string& bytes) { return random_.below(bytes.size() + 1); }

    std::string someToken() {
        // Three times in four a dictionary token, if there are any; otherwise one byte from the
        // table above.
        if (!tokens_.empty() && random_.below(4) != 0) {
            return tokens_[random_.below(tokens_.size())];
        }
        return std::string(1, static_cast<char>(interesting[random_.below(sizeof interesting)]));
    }

    // Ten equally likely changes, where inserting a token holds two numbers and so comes twice as
    // often. Changes that need an existing byte do nothing to an empty string, so that draw is
    // simply spent.
    void mutateOnce(std::string& bytes) {
        switch (random_.below(10)) {
            case 0:
                if (!bytes.empty()) {
                    // Flips a single bit: bit 5 turns A (0x41) into a (0x61).
                    bytes[random_.below(bytes.size())] ^= static_cast<char>(1u << random_.below(8));
                }
                break;
            case 1:
                if (!bytes.empty()) {
                    bytes[random_.below(bytes.size())] = static_cast<char>(random_.below(256));
                }
                break;
            case 2:
                if (!bytes.empty()) {
                    bytes[random_.below(bytes.size())] =
                        static_cast<char>(interesting[random_.below(sizeof interesting)]);
                }
                break;
            case 3: {
                std::string noise(1 + random_.below(8), '\0');
                for (char& c : noise) {
                    c = static_cast<char>(random_.below(256));
                }
                bytes.insert(position(bytes), noise);
                break;
            }
            case 4:
                if (!bytes.empty()) {
                    std::size_t at = random_.below(bytes.size());
                    // Asks for 1 to 16 bytes, and erase stops at the end by itself: at index 4 of
                    // 5 bytes only one goes.
                    bytes.erase(at, 1 + random_.below(std::min<std::size_t>(16, bytes.size())));
                }
                break;
            case 5:
                if (!bytes.empty()) {
                    // Repeating a piece nests brackets and lengthens strings.
                    std::size_t at = random_.below(bytes.size());
                    // at is below the size, so at least one byte is left and the piece cannot run
                    // past the end.
                    std::size_t n = 1 + random_.below(std::min<std::size_t>(64, bytes.size() - at));
                    std::string piece = bytes.substr(at, n);
                    // Mostly up to 4 copies, but one time in eight up to 256, enough for a single
                    // [ to become deep nesting.
                    std::size_t times = 1 + random_.below(random_.below(8) == 0 ? 256 : 4);
                    std::string repeated;
                    // Stops building once the limit is reached, as next() would cut off the rest
                    // anyway.
                    for (std::size_t k = 0; k < times && repeated.size() < maxLen_; ++k) {
                        repeated += piece;
                    }
                    bytes.insert(position(bytes), repeated);
                }
                break;
            case 6:
            case 7:
                bytes.insert(position(bytes), someToken());
                break;
            case 8:
                if (!bytes.empty()) {
                    std::size_t at = random_.below(bytes.size());
                    // The length may be 0, which turns the replacement into a plain insertion.
                    std::size_t n = random_.below(std::min<std::size_t>(8, bytes.size() - at) + 1);
                    bytes.replace(at, n, someToken());
                }
                break;
            case 9:
                if (!inputs_.empty()) {
                    // Splice: our head, another input's tail.
                    const std::string& other = inputs_[random_.below(inputs_.size())].bytes;
                    // May equal the size, which append accepts as an empty tail. Keeping 2 bytes
                    // of abcd and taking wxyz from 3 gives abz.
                    std::size_t from = random_.below(other.size() + 1);
                    bytes.resize(position(bytes));
                    bytes.append(other, from);
                }
                break;
        }
    }

    Random random_;
    const std::vector<Input>& inputs_;
    const std::vector<std::string>& tokens_;
    std::size_t maxLen_;
    std::vector<std::string> recent_;
};

// Runs the target on one input, with the input published to the handlers and the alarm set just
// for the time of the call.
void runOne(const std::string& bytes, const std::string& name, const Options& options) {
    if (options.trace) {
        std::fprintf(stderr, "fuzz driver: running %s\n", name.c_str());
    }
    // A copy on the heap of exactly the input's size, so a read past its end is caught.
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    const std::uint8_t* data =
        copy.empty() ? reinterpret_cast<const std::uint8_t*>("") : copy.data();
    // Set before the pointer, so a signal between the two finds null and not a pointer with the
    // size of the previous input.
    running.size = copy.size();
    running.data = data;
    ::alarm(options.timeout);
    LLVMFuzzerTestOneInput(data, copy.size());
    ::alarm(0);
    // The copy is freed on return, so no handler may find its address afterwards.
    running.data = nullptr;
}

}  // namespace

// Returns 0 when all runs came back and 2 for a bad command line or an unreadable file. An input
// that fails does not return here: it ends the process through a signal, a sanitizer or the alarm
// handler.
int main(int argc, char** argv) {
    std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, usage, argv[0]);
        return 2;
    }
    std::vector<Input> inputs;
    std::vector<std::string> tokens;
    if (!loadInputs(options->paths, inputs) ||
        (!options->dict.empty() && !loadDictionary(options->dict, tokens))) {
        return 2;
    }
    // Installed after loading, so the handlers cover the runs and not the reading of files.
    installHandlers();

    auto start = std::chrono::steady_clock::now();
    // Given inputs run first and unchanged, so a saved artifact passed as the only argument is
    // simply run again.
    for (const Input& input : inputs) {
        runOne(input.bytes, input.name, *options);
    }
    Mutator mutator(options->seed, inputs, tokens, options->maxLen);
    std::size_t done = 0;
    bool stoppedByTime = false;
    for (; done < options->runs; ++done) {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // The clock started before the given inputs, so their time counts, though they are not cut
        // short themselves. The check falls between runs, so the last one may go past the limit.
        if (options->seconds > 0 && elapsed.count() > options->seconds) {
            stoppedByTime = true;
            break;
        }
        std::string bytes = mutator.next();
        // The number names the same mutation again under the same seed, inputs and options, so a
        // traced run shows which one was last.
        runOne(bytes, "mutation " + std::to_string(done), *options);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // done counts completed mutations, which is fewer than --runs after a stop by time.
    std::printf("%s: %zu inputs, %zu mutations (seed %llu) in %.2f s%s\n", argv[0], inputs.size(),
                done, static_cast<unsigned long long>(options->seed), elapsed.count(),
                stoppedByTime ? ", stopped by the time limit" : "");
    return 0;
}
