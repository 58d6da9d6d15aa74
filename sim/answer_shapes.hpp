#pragma once
// The shape of the terminal's approval for each admitted operation, as data: which fields
// the answer carries and where each one's value comes from.

#include <span>
#include <string_view>

namespace morva::sim {

enum class FieldSource {
    fixed,              // the text given with the field
    echo,               // the request's parameter of the same name
    merchant,           // the request's "merchantId", "1" when it is empty
    newInvoice,         // the next invoice number
    newRrn,             // the next RRN
    newAgreement,       // the next agreement number
    givenOrNewInvoice,  // the request's "invoiceNumber", else the next (counted either way)
    givenOrNewRrn,      // the request's "rrn", else the next (counted either way)
    approved,           // the approval's response code
    receipt,            // a receipt of the answer's amount, invoice number and RRN
};

struct AnswerField {
    std::string_view name;
    FieldSource source;
    std::string_view text = {};  // only for fixed
};

struct AnswerShape {
    std::string_view method;
    bool takesCard;  // waits for a card (or a customer): the card delay applies
    std::span<const AnswerField> fields;
};

// One shape for every admitted operation but "ServiceMessage", whose answer depends on its
// kind.
std::span<const AnswerShape> answerShapes();

// The shape for a method; nullptr for "ServiceMessage" and for methods not admitted.
const AnswerShape* findShape(std::string_view method);

}  // namespace morva::sim
