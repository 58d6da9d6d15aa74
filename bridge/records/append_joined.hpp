#pragma once

#include <string>

namespace records {

// Appends each of items with appendItem, and the separator between two of them.
template <class Items, class AppendItem>
void appendJoined(std::string& out, const Items& items, char separator, AppendItem&& appendItem) {
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out.push_back(separator);
        }
        first = false;
        appendItem(item);
    }
}

}  // namespace records
