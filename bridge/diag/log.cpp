#include "bridge/diag/log.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace morva::diag {

namespace {
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

bool localTime(std::time_t when, std::tm& out) {
    // std::localtime shares one buffer and reads the time zone anew; the one lock of the
    // process keeps both whole, whichever thread asks.
    std::lock_guard lock(clockMutex());
    const std::tm* t = std::localtime(&when);
    if (t == nullptr) {
        return false;
    }
    out = *t;
    return true;
}

namespace {

// The prefix of the current second: working out the local time costs more than the rest of a
// line (the C library looks at the time zone file every time).
std::string currentTimePrefix() {
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string cachedPrefix;
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        cachedPrefix = logTimePrefix(now);
        cachedSecond = now;
    }
    return cachedPrefix;
}

LogCopy& logCopy() {
    static LogCopy copy;
    return copy;
}

// Held while the copy is called or replaced: the writer thread calls it.
std::mutex& copyMutex() {
    static std::mutex m;
    return m;
}

void copyLine(std::string_view line) {
    std::lock_guard lock(copyMutex());
    if (const LogCopy& copy = logCopy()) {
        copy(line);
    }
}

void writeAll(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// What the service's log file gets of a piece: nothing (console output), the text itself (a log
// line), or a dated copy of its own (a console line that explains a log line).
enum class Copy { none, text, own };

// One piece of output: the stream, the text, and what the log file gets of it. Or, with work
// set, a piece of work on the text instead of a write of it.
struct Piece {
    std::FILE* stream;
    std::string text;
    Copy copy;
    std::string ownCopy;
    std::function<void(const std::string&)> work = {};
};

void copyPiece(const Piece& piece) {
    if (piece.copy == Copy::text) {
        copyLine(piece.text);
    } else if (piece.copy == Copy::own) {
        copyLine(piece.ownCopy);
    }
}

void deliver(const Piece& piece) {
    if (piece.work) {
        piece.work(piece.text);
        return;
    }
    writeAll(piece.stream, piece.text);
    copyPiece(piece);
}

class BackgroundOutput {
  public:
    static constexpr std::chrono::microseconds batchWindow{500};

    void start(std::size_t pendingLimit) {
        std::lock_guard lock(mutex_);
        if (running_) {
            return;
        }
        maxPendingBytes_ = pendingLimit;
        running_ = true;
        thread_ = std::thread([this] { run(); });
        writerId_ = thread_.get_id();
    }

    // The writer's own lines are written where they are made (it cannot wait for itself).
    bool onWriter() const { return std::this_thread::get_id() == writerId_; }

    // False when no writer runs: the caller writes the piece itself (it is left as it was).
    bool hand(Piece& piece) {
        std::unique_lock lock(mutex_);
        if (!running_ || onWriter()) {
            return false;
        }
        if (pendingBytes_ >= maxPendingBytes_ && !stopping_) {
            // Nobody reads the output: the line is lost rather than the caller held up.
            ++droppedSpell_;
            droppedTotal_.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        if (stopping_) {
            // Ending: after what the writer still has, so that the order holds.
            roomFreed_.wait(lock, [&] { return !running_; });
            return false;
        }
        pendingBytes_ += piece.text.size();
        pending_.push_back(std::move(piece));
        ++handed_;
        // Only a sleeping writer needs waking; one at work takes this with the rest.
        if (idle_) {
            idle_ = false;
            work_.notify_one();
        }
        return true;
    }

    void flush() {
        std::unique_lock lock(mutex_);
        if (!running_ || onWriter()) {
            return;
        }
        const std::uint64_t target = handed_;
        roomFreed_.wait(lock, [&] { return written_ >= target; });
    }

    // Writes what is left and ends the writer; later lines are written by their callers. Only
    // the first caller joins; a second one (std::exit racing std::terminate) waits for it.
    // Every other thread reads writerId_ under the lock, never thread_ while it is joined.
    void stop() {
        {
            std::unique_lock lock(mutex_);
            if (!running_ || onWriter()) {
                return;
            }
            if (stopping_) {
                roomFreed_.wait(lock, [&] { return !running_; });
                return;
            }
            stopping_ = true;
        }
        work_.notify_one();
        thread_.join();
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            stopping_ = false;
            writerId_ = {};
        }
        roomFreed_.notify_all();
    }

  private:
    void run() {
        std::deque<Piece> batch;
        std::string joined;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                idle_ = pending_.empty();
                work_.wait(lock, [&] { return !pending_.empty() || stopping_; });
                idle_ = false;
                if (pending_.empty()) {
                    return;
                }
                if (!stopping_) {
                    // A moment for the lines that follow, so that they go out together: one
                    // write for many lines instead of a wake-up and a write for each.
                    lock.unlock();
                    std::this_thread::sleep_for(batchWindow);
                    lock.lock();
                }
                batch.swap(pending_);
            }
            // Pieces for the same stream that follow each other go out in one write.
            std::size_t bytes = 0;
            std::uint64_t count = 0;
            for (std::size_t i = 0; i < batch.size();) {
                if (batch[i].work) {
                    // After the lines before it, which are written by now.
                    batch[i].work(batch[i].text);
                    bytes += batch[i].text.size();
                    ++count;
                    ++i;
                    continue;
                }
                std::FILE* stream = batch[i].stream;
                joined.clear();
                std::size_t j = i;
                for (; j < batch.size() && batch[j].stream == stream && !batch[j].work; ++j) {
                    joined += batch[j].text;
                }
                writeAll(stream, joined);
                for (; i < j; ++i) {
                    copyPiece(batch[i]);
                    bytes += batch[i].text.size();
                    ++count;
                }
            }
            batch.clear();
            std::uint64_t dropped = 0;
            {
                std::lock_guard lock(mutex_);
                pendingBytes_ -= bytes;
                written_ += count;
                // Caught up: what was lost meanwhile is told once, in order with the rest.
                if (pending_.empty() && droppedSpell_ > 0) {
                    dropped = std::exchange(droppedSpell_, 0);
                }
            }
            if (dropped > 0) {
                Piece note{
                    stderr, currentTimePrefix() + droppedLinesLine(dropped) + "\n", Copy::text, {}};
                deliver(note);
            }
            roomFreed_.notify_all();
        }
    }

  public:
    std::uint64_t droppedTotal() const { return droppedTotal_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable roomFreed_;
    std::deque<Piece> pending_;
    std::size_t pendingBytes_ = 0;
    std::size_t maxPendingBytes_ = std::size_t{4} << 20;
    std::uint64_t droppedSpell_ = 0;
    std::atomic<std::uint64_t> droppedTotal_{0};
    std::uint64_t handed_ = 0;
    std::uint64_t written_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool idle_ = false;
    // Set with running_, under the lock: what hand, flush and stop compare with.
    std::thread::id writerId_;
    std::thread thread_;
};

// Never destroyed: lines may still be made while static objects go away.
BackgroundOutput& background() {
    static auto* output = new BackgroundOutput;
    return *output;
}

void emit(Piece piece) {
    if (!background().hand(piece)) {
        deliver(piece);
    }
}

// Every line of text behind the date, for the log file.
std::string datedLines(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const std::string prefix = currentTimePrefix();
    std::string dated;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        dated += prefix;
        dated.append(line);
        dated.push_back('\n');
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return dated;
}

FatalReport& fatalReport() {
    static FatalReport report;
    return report;
}

std::terminate_handler previousTerminate = nullptr;

void stopOutput() {
    background().stop();
}
}  // namespace

std::string logTimePrefix(std::time_t when) {
    std::tm t{};
    if (!localTime(when, t)) {
        return "0000/00/00 00:00:00 ";
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

void log(std::string_view text) {
    std::string line = currentTimePrefix();
    line.reserve(line.size() + text.size() + 1);
    line.append(text);
    line.push_back('\n');
    emit({stderr, std::move(line), Copy::text, {}});
}

void copyLogTo(LogCopy copy) {
    std::lock_guard lock(copyMutex());
    logCopy() = std::move(copy);
}

void log(std::string_view label, std::string_view value) {
    std::string text(label);
    text.push_back(' ');
    text.append(value);
    log(text);
}

void log(std::string_view label, const boost::system::error_code& ec) {
    log(label, ec.message());
}

void setFatalReport(FatalReport report) {
    fatalReport() = std::move(report);
}

void fatal(std::string_view text, FatalKind kind) {
    stopOutput();
    std::fflush(stdout);
    log(text);
    if (const FatalReport& report = fatalReport()) {
        report(kind);
    }
    std::_Exit(1);
}

void fatal(std::string_view label, const boost::system::error_code& ec, FatalKind kind) {
    fatal(fatalText(label, ec), kind);
}

void console(std::string_view text) {
    emit({stdout, std::string(text), Copy::none, {}});
}

void consoleCauseLine(std::string_view text) {
    emit({stdout, std::string(text), Copy::own, datedLines(text)});
}

void errorOutput(std::string_view text) {
    emit({stderr, std::string(text), Copy::own, datedLines(text)});
}

void startBackgroundOutput(std::size_t pendingLimit) {
    static std::once_flag once;
    std::call_once(once, [] {
        // Made before the writer runs: a static made first on the writer's thread while the
        // process is in exit would register its destructor there and wait for exit's lock,
        // which the exit, waiting for the writer, never lets go (seen under Wine).
        (void)logCopy();
        (void)copyMutex();
        (void)fatalReport();
        std::atexit(stopOutput);
        previousTerminate = std::set_terminate([] {
            stopOutput();
            if (previousTerminate != nullptr) {
                previousTerminate();
            }
            std::abort();
        });
    });
    background().start(pendingLimit);
}

std::uint64_t droppedOutputLines() {
    return background().droppedTotal();
}

std::string droppedLinesLine(std::uint64_t count) {
    return "Output: " + std::to_string(count) +
           " log and console lines dropped while nobody read them";
}

std::string messageInLine(std::string_view message) {
    if (message.size() <= messageInLineLimit) {
        return std::string(message);
    }
    std::string text(message.substr(0, messageInLineLimit));
    text += "... (" + std::to_string(message.size()) + " bytes)";
    return text;
}

void flushOutput() {
    background().flush();
}

void inOutputOrder(std::string bytes, std::function<void(const std::string&)> work) {
    emit({nullptr, std::move(bytes), Copy::none, {}, std::move(work)});
}

}  // namespace morva::diag
