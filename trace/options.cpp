/*
 * Turns the command line into ReaderOptions. parseCommandLine goes through the words once and
 * stops at the first error or at a request for the help or version text. The options are moved
 * into the result only after the last word, so their presence tells the caller that there is
 * something to read. Time bounds are checked and normalised by timeBound on the way, as they are
 * later compared with record times as plain text.
 */
#include "trace/options.hpp"

#include "trace/trace_record_reader.hpp"

namespace morva::trace {

std::string usageText() {
    return R"(Usage: morva-trace [OPTION]... [FILE]...
Shows the messages of a bridge trace file (trace.log) one line each: the time as written,
the direction, and the message. With no FILE, or when FILE is -, reads standard input.

  -f, --follow      after the last file's end, keep reading it as it grows (a file
                    named, not standard input; a record shows once it is whole)
      --json        JSON Lines: {"time","direction","text","json"[,"hex"][,"complete"]}
      --method NAME only messages whose "method" is NAME
      --since TIME  only records at or after TIME (YYYY-MM-DD[ HH:MM[:SS]])
      --until TIME  only records at or before TIME (same form; a day includes all of it)
      --raw         the message's bytes in hexadecimal as stored, 0x00 bytes included
      --no-mask     show card data as it is (says so on standard error)
  -h, --help        this text
      --version     the version line, as the bridges print it (also -version)

Direction: "ECR->terminal" for a message that is, byte for byte, the frame the bridge
writes for an admitted request (its method, step 0, exactly that operation's parameters,
in the bridge's encoding); "terminal->ECR" for a JSON object with an "error" or
"errorDescription" member, and for every whole record that does not end in 0x00 (the USB
bridge traces terminal messages without it); "?" for anything else, such as CustomJSON text.

Card data is masked in every form, --raw included: runs of 13 to 19 digits (groups joined
by single spaces or dashes allowed) that pass the Luhn check keep their first six and last
four digits, the others become *; string values of track1, track2, track3 and hash become
"<masked N bytes>" with N their decoded length. Both apply inside JSON held in strings.

Bytes that are not UTF-8, and control bytes, are shown as \xNN; in text that is not JSON a
backslash is shown as \\. In --json a text with bytes that are not UTF-8 also has "hex".

Exit status: 0 when every record was read, also when the last one is cut short (a copy
taken while tracing; standard error says so); 1 when a file cannot be read or holds lines
that are not trace records; 2 for a bad command line.
)";
}

// Fills a shortened bound up to a full time and lets isTimeLine check that. A length between the
// allowed ones gives nothing, for example the 13 characters of "2021-01-27 09".
std::optional<std::string> timeBound(const std::string& text) {
    // The prefixes of "dddd-dd-dd dd:dd:dd" that end after a field.
    static const std::size_t lengths[] = {10, 16, 19};
    std::string bound = text;
    // The form with a T is accepted too, but a text comparison with the trace's times needs the
    // blank.
    if (bound.size() > 10 && bound[10] == 'T') {
        bound[10] = ' ';
    }
    for (std::size_t length : lengths) {
        // The template supplies the missing end: a bound of 16 characters, down to the minutes,
        // gets ":00" and a day gets " 00:00:00".
        if (bound.size() == length &&
            isTimeLine(bound + std::string("2021-01-27 00:00:00").substr(length))) {
            // Returned in its short form, because its length later tells how much of a record's
            // time to compare.
            return bound;
        }
    }
    return std::nullopt;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    ReaderOptions options;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The test for an empty word must come before arg[0] is looked at. A lone "-" is a file
        // name here, and after "--" so is every word.
        if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        // Takes the next word as the value, whatever it looks like, so "--method --raw" looks for
        // the method "--raw". Advancing i keeps the loop from reading that word again as an
        // option.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 == args.size()) {
                result.error = "option " + arg + " needs a value";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-h" || arg == "--help") {
            result.help = true;
            // Ends at once with the options unset, so words behind it are not even checked.
            return result;
        } else if (arg == "-version" || arg == "--version") {
            result.version = true;
            return result;
        } else if (arg == "-f" || arg == "--follow") {
            options.follow = true;
        } else if (arg == "--json") {
            options.form = OutputForm::jsonLines;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "--no-mask") {
            options.mask = false;
        } else if (arg == "--method") {
            if (!value(options.method)) {
                return result;
            }
        } else if (arg == "--since" || arg == "--until") {
            // A reference to the field itself, so when an option is given twice the last value
            // counts.
            std::optional<std::string>& bound = arg == "--since" ? options.since : options.until;
            if (!value(bound)) {
                return result;
            }
            // Overwrites the written value. The message below therefore takes it from args[i],
            // while arg still refers to the option's name.
            bound = timeBound(*bound);
            if (!bound) {
                result.error =
                    "option " + arg + " needs YYYY-MM-DD[ HH:MM[:SS]], not '" + args[i] + "'";
                return result;
            }
        } else {
            result.error = "unknown option '" + arg + "'";
            return result;
        }
    }
    if (options.files.empty()) {
        options.files.push_back("-");
    }
    // Reached only when every word was accepted.
    result.options = std::move(options);
    return result;
}

}  // namespace morva::trace
