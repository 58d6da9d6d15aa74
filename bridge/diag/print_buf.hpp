#pragma once

#include <string>
#include <string_view>

namespace morva::diag {

// "0 f ff \n": each byte as "%x " on one line, then a line feed.
std::string hexLine(std::string_view bytes);

// Writes hexLine(bytes) to the console.
void printBuf(std::string_view bytes);

}  // namespace morva::diag
