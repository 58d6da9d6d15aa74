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

bool localTime(std::time_t when, std::tm& out) {
    // std::localtime shares one buffer; the lock keeps the copy whole.
    std::lock_guard lock(clockMutex());
    const std::tm* t = std::localtime(&when);
    if (t == nullptr) {
        return false;
    }
    out = *t;
    return true;
}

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

// One piece of output: the stream, the text, and whether it is a log line (which the service's
// log file also gets).
struct Piece {
    std::FILE* stream;
    std::string text;
    bool logLine;
};

void deliver(const Piece& piece) {
    writeAll(piece.stream, piece.text);
    if (piece.logLine) {
        copyLine(piece.text);
    }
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
    }

    // False when no writer runs: the caller writes the piece itself (it is left as it was).
    bool hand(Piece& piece) {
        std::unique_lock lock(mutex_);
        if (!running_ || std::this_thread::get_id() == thread_.get_id()) {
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
        if (!running_ || std::this_thread::get_id() == thread_.get_id()) {
            return;
        }
        const std::uint64_t target = handed_;
        roomFreed_.wait(lock, [&] { return written_ >= target; });
    }

    // Writes what is left and ends the writer; later lines are written by their callers.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (!running_ || std::this_thread::get_id() == thread_.get_id()) {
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
                std::FILE* stream = batch[i].stream;
                joined.clear();
                std::size_t j = i;
                for (; j < batch.size() && batch[j].stream == stream; ++j) {
                    joined += batch[j].text;
                }
                writeAll(stream, joined);
                for (; i < j; ++i) {
                    if (batch[i].logLine) {
                        copyLine(batch[i].text);
                    }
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
                Piece note{stderr, currentTimePrefix() + droppedLinesLine(dropped) + "\n", true};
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
    std::thread thread_;
};

// Never destroyed: lines may still be made while static objects go away.
BackgroundOutput& background() {
    static auto* output = new BackgroundOutput;
    return *output;
}

void emit(std::FILE* stream, std::string text, bool logLine) {
    Piece piece{stream, std::move(text), logLine};
    if (!background().hand(piece)) {
        deliver(piece);
    }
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
    emit(stderr, std::move(line), true);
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

void fatal(std::string_view text) {
    stopOutput();
    std::fflush(stdout);
    log(text);
    std::_Exit(1);
}

void fatal(std::string_view label, const boost::system::error_code& ec) {
    std::string text(label);
    text.push_back(' ');
    text.append(ec.message());
    fatal(text);
}

void console(std::string_view text) {
    emit(stdout, std::string(text), false);
}

void startBackgroundOutput(std::size_t pendingLimit) {
    static std::once_flag once;
    std::call_once(once, [] {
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

}  // namespace morva::diag
