#include "platform/command_line.hpp"

#include "platform/win/wide_text.hpp"

#include <windows.h>

#include <shellapi.h>

namespace morva::platform {

std::vector<std::string> commandLineWords(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> words;
    for (int i = 1; i < count; ++i) {
        words.push_back(win::narrow(wide[i]));
    }
    ::LocalFree(wide);
    return words;
}

}  // namespace morva::platform
