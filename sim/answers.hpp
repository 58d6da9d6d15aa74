#pragma once
// What the simulated terminal answers: one reply record per request, in the form of the
// terminal's replies (method, step, params of text, error, errorDescription).

#include "bridge/records/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace morva::sim {

struct AnswerField;

// Response codes of our own for the answers that are not approvals.
inline constexpr std::string_view approvedCode = "0000";
inline constexpr std::string_view interruptedCode = "1001";
inline constexpr std::string_view busyCode = "1002";
inline constexpr std::string_view refusedCode = "1003";

struct AnswerSettings {
    std::string vendor = "Morva";
    std::string model = "SIM-1";
    bool identify = true;  // false: identify answers result "false"
};

// Operations that wait for a card (or a customer) and so take the card delay.
bool isCardOperation(std::string_view method);

// A "ServiceMessage" whose "msgType" is "interrupt".
bool isInterrupt(const records::jsonEntity& request);

// Answers of the terminal that are not tied to its counters.
records::commonResponse busyAnswer(const records::jsonEntity& request);
records::commonResponse interruptedAnswer(const records::jsonEntity& request);
records::commonResponse interruptAnswer(bool cancelled);
records::commonResponse malformedAnswer(std::string_view why);
// The unsolicited status message that --joined puts in front of an answer.
records::commonResponse statusMessage();

// The compact document followed by one 0x00 byte.
std::string toFrame(const records::commonResponse& answer);

// The terminal's counters (invoice, RRN, agreement) and its last result.
class AnswerBook {
  public:
    explicit AnswerBook(AnswerSettings settings) : settings_(std::move(settings)) {}

    // The answer to any request but an interrupt; unknown methods and service message kinds
    // get an error answer.
    records::commonResponse answer(const records::jsonEntity& request);

    // Remembered for getLastResult, getLastErrorCode, getLastErrorDescription.
    void noteResult(const records::commonResponse& answer);

  private:
    std::string nextInvoice();
    std::string nextRrn();
    std::string nextAgreement();
    records::commonResponse serviceMessage(const records::jsonEntity& request);
    std::string fieldValue(const AnswerField& field, const records::jsonEntity& request,
                           const records::ParamMap& soFar);
    // The receipt shows the amount, invoice number and RRN the answer carries.
    std::string receiptText(const records::jsonEntity& request,
                            const records::ParamMap& soFar) const;

    AnswerSettings settings_;
    std::uint32_t invoice_ = 0;
    std::uint32_t rrn_ = 0;
    std::uint32_t agreement_ = 0;
    std::string lastResponseCode_{approvedCode};
    std::string lastErrorCode_{approvedCode};
    std::string lastErrorDescription_;
};

}  // namespace morva::sim
