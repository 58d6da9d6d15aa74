/*
 * Decides whether a request is admitted and builds its frame from the table row for its method.
 * The request is not passed through: only its method and the parameters named in the row are taken
 * over, and the step is written as 0.
 */
#include "bridge/process/admitted_frame.hpp"

#include "bridge/process/operation_table.hpp"
#include "bridge/records/encode.hpp"

#include <algorithm>

namespace morva::bridge {

namespace {

bool admits(const OperationRow& row, const records::jsonEntity& request) {
    if (request.Step != 0) {
        return false;
    }
    // An empty list places no restriction on msgType.
    if (row.admittedKinds.empty()) {
        return true;
    }
    const std::string& kind = records::param(request.Params, "msgType");
    return std::find(row.admittedKinds.begin(), row.admittedKinds.end(), kind) !=
           row.admittedKinds.end();
}

// A fresh record with only the row's parameters; a missing one is sent as empty text.
std::string buildFrame(const OperationRow& row, const records::jsonEntity& request) {
    // The row's parameter list is not consulted for this kind.
    if (row.record == RecordKind::jsonEntityNoParams) {
        return records::frame(records::encode(records::jsonEntityNoParams{request.Method, 0}));
    }
    records::jsonEntity record{request.Method, 0, {}};
    for (std::string_view name : row.params) {
        std::string key(name);
        // With a row naming a and b, a request holding a and x yields a with its value and b
        // empty; x is dropped.
        record.Params[key] = records::param(request.Params, key);
    }
    if (row.record == RecordKind::htmlPreserving) {
        return records::frame(records::encodeHtmlPreserving(record));
    }
    return records::frame(records::encode(record));
}

}  // namespace

std::optional<std::string> admittedFrame(const records::jsonEntity& request) {
    const OperationRow* row = findOperation(request.Method);
    // The null test must come first, as admits takes the row by reference.
    if (row == nullptr || !admits(*row, request)) {
        return std::nullopt;
    }
    return buildFrame(*row, request);
}

}  // namespace morva::bridge
