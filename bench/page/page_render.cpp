// Prints the emulator page's size and the median time of renderHome over 1,000 calls.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "front/page/page.hpp"

int main() {
    constexpr int calls = 1000;
    const char* host = "127.0.0.1:3000";
    std::vector<double> micros;
    micros.reserve(calls);
    std::size_t size = 0;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The page is freed at the end of the loop body, after the second clock reading, so the
        // figure covers building it but not releasing it.
        const std::string page = morva::front::page::renderHome(host);
        const auto end = std::chrono::steady_clock::now();
        size = page.size();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    // Sorting also puts the minimum first and the maximum last. The median averages indexes 499
    // and 500, which is right only while calls is even.
    std::sort(micros.begin(), micros.end());
    const double median = (micros[calls / 2 - 1] + micros[calls / 2]) / 2;
    std::printf("page size: %zu bytes (Host %s)\n", size, host);
    std::printf("renderHome: median %.1f us over %d calls (min %.1f, max %.1f)\n", median, calls,
                micros.front(), micros.back());
    return 0;
}
