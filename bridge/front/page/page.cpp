#include "bridge/front/page/page.hpp"

namespace page {

// Placeholder until the emulator page lands.
std::string renderHome(std::string_view) {
    return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
           "<title>Эмулятор кассового аппарата</title></head><body></body></html>\n";
}

}  // namespace page
