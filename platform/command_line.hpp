#pragma once
// The program's command line as UTF-8 words.

#include <string>
#include <vector>

namespace morva::platform {

// The words after the program's name. On Windows they are read from the wide command line:
// main's argv is in the ANSI code page, which cannot hold every name a user may type.
std::vector<std::string> commandLineWords(int argc, char** argv);

}  // namespace morva::platform
