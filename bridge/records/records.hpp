#pragma once
// The four records that cross the bridge. Each lists its fields with their JSON keys in
// `fields`, in declaration order, which is also the order in which they are written.

#include "bridge/records/fields.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace morva::records {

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

    static constexpr std::tuple fields{
        FieldOf{"method", &jsonEntity::Method},
        FieldOf{"step", &jsonEntity::Step},
        FieldOf{"params", &jsonEntity::Params},
    };
};

struct jsonEntityNoParams {
    std::string Method;
    std::int32_t Step = 0;

    static constexpr std::tuple fields{
        FieldOf{"method", &jsonEntityNoParams::Method},
        FieldOf{"step", &jsonEntityNoParams::Step},
    };
};

struct jsonEntityCustom {
    std::string Method;
    std::string Data;

    static constexpr std::tuple fields{
        FieldOf{"method", &jsonEntityCustom::Method},
        FieldOf{"data", &jsonEntityCustom::Data},
    };
};

struct commonResponse {
    std::string Method;
    std::int32_t Step = 0;
    ParamMap Params;
    bool Error = false;
    std::string ErrorDescription;

    static constexpr std::tuple fields{
        FieldOf{"method", &commonResponse::Method},
        FieldOf{"step", &commonResponse::Step},
        FieldOf{"params", &commonResponse::Params},
        FieldOf{"error", &commonResponse::Error},
        FieldOf{"errorDescription", &commonResponse::ErrorDescription},
    };
};

}  // namespace morva::records
