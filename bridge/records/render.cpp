#include "bridge/records/render.hpp"

namespace morva::records {

std::string render(const jsonEntity& envelope) {
    std::string out = "{";
    out.append(envelope.Method);
    out.push_back(' ');
    out.append(std::to_string(envelope.Step));
    out.append(" map[");
    bool first = true;
    for (const auto& [key, value] : envelope.Params) {
        if (!first) {
            out.push_back(' ');
        }
        first = false;
        out.append(key);
        out.push_back(':');
        out.append(value);
    }
    out.append("]}");
    return out;
}

}  // namespace morva::records
