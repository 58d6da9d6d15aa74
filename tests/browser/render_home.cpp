// Writes the emulator page for the Host given as the only argument to standard output, so
// the browser test can serve it from a stand-in for the bridge.
#include <cstdio>
#include <string>

#include "front/page/page.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: render_home HOST\n", stderr);
        return 2;
    }
    const std::string page = morva::front::page::renderHome(argv[1]);
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
