/*
 * Plays the device end of the serial line from a thread of its own. The thread reads the master
 * side, cuts the bytes into documents at each 0x00, records them and writes back the pieces the
 * script returns. The test's thread looks at the recorded bytes and documents under the same
 * mutex, and can wait on the condition variable for a number of documents. Scripts are plain
 * functions, so one can wrap another to change its answers.
 */
#include "tests/e2e/usb/fake_terminal.hpp"

#include <poll.h>
#include <unistd.h>
#include <boost/json.hpp>
#include <cerrno>

namespace usbtest {

namespace json = boost::json;
using namespace std::string_literals;

std::string probeAnswer() {
    // The s suffix takes the literal's full length, so the 0x00 at its end is part of the string.
    return "{\"method\":\"PingDevice\",\"step\":0,\"params\":{\"code\":\"00\",\"responseCode\":"
           "\"0000\"},\"error\":false,\"errorDescription\":\"\"}\0"s;
}

std::string identifyAnswer(const std::string& vendor, const std::string& model) {
    return "{\"method\":\"ServiceMessage\",\"step\":0,\"params\":{\"msgType\":\"identify\","
           "\"result\":\"true\",\"vendor\":\"" +
           vendor + "\",\"model\":\"" + model + "\"},\"error\":false,\"errorDescription\":\"\"}\0"s;
}

Script standardScript() {
    // Copies of the returned function share this count, while another call of standardScript
    // starts again from zero.
    auto counter = std::make_shared<int>(0);
    return [counter](const std::string& document) -> Answer {
        json::error_code ec;
        json::value v = json::parse(document, ec);
        if (ec || !v.is_object()) {
            // Text that is no JSON object gets silence and is not counted.
            return {};
        }
        const auto& o = v.as_object();
        auto method = o.contains("method") && o.at("method").is_string()
                          ? std::string(o.at("method").as_string())
                          : std::string();
        // A PingDevice that carries params is no probe and falls through to the counted answer.
        if (method == "PingDevice" && !o.contains("params")) {
            return {{probeAnswer()}};
        }
        if (method == "ServiceMessage" && o.contains("params") && o.at("params").is_object() &&
            o.at("params").as_object().contains("msgType") &&
            o.at("params").as_object().at("msgType") == "identify") {
            return {{identifyAnswer()}};
        }
        ++*counter;
        json::object answer;
        answer["method"] = method;
        answer["step"] = 0;
        answer["params"] = {{"code", "00"}, {"echo", std::to_string(*counter)}};
        answer["error"] = false;
        answer["errorDescription"] = "";
        return {{json::serialize(answer) + "\0"s}};
    };
}

Script inPieces(Script script, std::size_t size, std::chrono::milliseconds gap) {
    return [script = std::move(script), size, gap](const std::string& document) {
        Answer whole = script(document);
        Answer cut;
        for (const Piece& p : whole) {
            // Ten bytes with size 4 become pieces of 4, 4 and 2. The first keeps the delay of the
            // piece it was cut from and the others wait for gap. size must be above zero, because
            // the loop advances by it.
            for (std::size_t at = 0; at < p.bytes.size(); at += size) {
                cut.push_back({p.bytes.substr(at, size), at == 0 ? p.delayBefore : gap});
            }
        }
        return cut;
    };
}

FakeTerminal::FakeTerminal(Script script) : script_(std::move(script)) {
    // Started in the body, when the members that run() uses have been initialised.
    thread_ = std::thread([this] { run(); });
}

FakeTerminal::~FakeTerminal() {
    disappear();
}

void FakeTerminal::disappear() {
    // The thread must be joined before the master closes, since it polls and reads that
    // descriptor. The joinable test lets the destructor call this again after an earlier
    // disappear().
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    pty_.closeMaster();
}

std::string FakeTerminal::wire() const {
    std::lock_guard lock(mutex_);
    return wire_;
}

std::vector<std::string> FakeTerminal::documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
}

bool FakeTerminal::waitForDocuments(std::size_t count, std::chrono::milliseconds within) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return documents_.size() >= count; });
}

void FakeTerminal::send(const std::string& bytes) {
    pty_.write(bytes);
}

void FakeTerminal::run() {
    std::string pending;
    while (!stop_) {
        pollfd p{pty_.master(), POLLIN, 0};
        // The 20 ms limit makes the loop look at stop_ regularly even when the line is quiet.
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        char buf[4096];
        ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        // With no open slave side, poll can return at once and read fail; the short pause keeps
        // the loop from spinning until the bridge opens the port.
        if (n <= 0) {
            ::usleep(1000);
            continue;
        }
        std::string got(buf, static_cast<std::size_t>(n));
        {
            std::lock_guard lock(mutex_);
            wire_ += got;
        }
        pending += got;
        // Bytes after the last 0x00 stay in pending for the next read. The probe's leading 0x00
        // yields an empty document, which is dropped here though wire_ keeps the byte.
        for (auto zero = pending.find('\0'); zero != std::string::npos; zero = pending.find('\0')) {
            std::string document = pending.substr(0, zero);
            pending.erase(0, zero + 1);
            if (document.empty()) {
                continue;
            }
            {
                // Held just for the append, so the test can read the records while the script's
                // delays run.
                std::lock_guard lock(mutex_);
                documents_.push_back(document);
            }
            changed_.notify_all();
            for (const Piece& piece : script_(document)) {
                if (piece.delayBefore.count() > 0) {
                    std::this_thread::sleep_for(piece.delayBefore);
                }
                // Looked at again after the delay, so that nothing more is written once
                // disappear() has been called.
                if (stop_) {
                    return;
                }
                pty_.write(piece.bytes);
            }
        }
    }
}

}  // namespace usbtest
