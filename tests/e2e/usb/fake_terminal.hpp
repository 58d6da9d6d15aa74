#pragma once
// A payment terminal on the master side of a pseudo-terminal, answering by a script.

#include "tests/support/pty_pair.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace usbtest {

// One write to the line, after a pause.
struct Piece {
    std::string bytes;
    std::chrono::milliseconds delayBefore{0};
};
using Answer = std::vector<Piece>;

// For each document that arrives (the bytes before a 0x00; the empty one in front of the
// probe is skipped), the pieces to answer with; none for silence.
using Script = std::function<Answer(const std::string& document)>;

// {"method":"PingDevice",...} accepted, "identify" answered with vendor ABC and model X1,
// any other request answered with {"method":<its method>,"step":0,"params":{"code":"00",
// "echo":"<n>"},...} where n counts the answers; each answer in one piece.
Script standardScript();

// The standard answers cut into pieces of `size` bytes, `gap` apart.
Script inPieces(Script script, std::size_t size, std::chrono::milliseconds gap);

// The accepted probe answer and the identification answer, each with its 0x00.
std::string probeAnswer();
std::string identifyAnswer(const std::string& vendor = "ABC", const std::string& model = "X1");

class FakeTerminal {
  public:
    explicit FakeTerminal(Script script = standardScript());
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

    // Every byte that has come down the line so far, exactly.
    std::string wire() const;
    // The documents that have come so far, in order.
    std::vector<std::string> documents() const;
    // Waits until at least count documents have come.
    bool waitForDocuments(std::size_t count, std::chrono::milliseconds within) const;

    // Bytes the terminal sends of its own accord.
    void send(const std::string& bytes);

    // The terminal goes away: the master closes, the bridge's reads hang up.
    void disappear();

  private:
    void run();

    serialtest::PtyPair pty_;
    Script script_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string wire_;
    std::vector<std::string> documents_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace usbtest
