#pragma once
// The operations the bridge forwards to the terminal, fixed at build time.

#include <span>
#include <string_view>

namespace morva::bridge {

// The record a row's frame is written in.
enum class RecordKind {
    jsonEntity,          // method, step and the admitted parameters, compact encoding
    jsonEntityNoParams,  // method and step only; the request's parameters are dropped
    htmlPreserving,      // jsonEntity with markup kept and a line feed before the 0x00
};

struct OperationRow {
    std::string_view method;  // compared byte for byte, letter case included
    RecordKind record;
    // Copied from the request in this order; the frame lists them sorted by name.
    std::span<const std::string_view> params;
    // When not empty, the request's "msgType" must be one of these for the row to apply.
    std::span<const std::string_view> admittedKinds;
};

// All admitted operations, one row each.
std::span<const OperationRow> operationTable();

// The "msgType" values of "ServiceMessage" that are forwarded to the terminal.
std::span<const std::string_view> serviceMessageKinds();

// The row for a method, or nullptr when the method is not admitted.
const OperationRow* findOperation(std::string_view method);

}  // namespace morva::bridge
