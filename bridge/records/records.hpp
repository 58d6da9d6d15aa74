#pragma once
// The four records that cross the bridge. Fields are written in declaration order.

#include <cstdint>
#include <map>
#include <string>

namespace records {

// Sorted by key in plain byte order (std::string compares as unsigned bytes).
using ParamMap = std::map<std::string, std::string>;

// Looks a parameter up; a missing name reads as empty text.
inline const std::string& param(const ParamMap& params, const std::string& name) {
    static const std::string empty;
    auto it = params.find(name);
    return it == params.end() ? empty : it->second;
}

struct jsonEntity {
    std::string Method;
    std::int32_t Step = 0;
    ParamMap Params;
};

struct jsonEntityNoParams {
    std::string Method;
    std::int32_t Step = 0;
};

struct jsonEntityCustom {
    std::string Method;
    std::string Data;
};

struct commonResponse {
    std::string Method;
    std::int32_t Step = 0;
    ParamMap Params;
    bool Error = false;
    std::string ErrorDescription;
};

}  // namespace records
