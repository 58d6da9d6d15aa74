#pragma once
// The programs under test are built like the tests. Under ThreadSanitizer a process's
// resident memory is mostly the sanitizer's shadow, and it runs at a fraction of its pace:
// a memory bound or a flood against a time limit then measures the sanitizer, not the code.

#include <iostream>
#include <string_view>

namespace testsupport {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool threadSanitized = true;
#else
inline constexpr bool threadSanitized = false;
#endif

// False, with the reason printed, when the build cannot judge what the test measures.
inline bool judgedInThisBuild(std::string_view what) {
    if (threadSanitized) {
        std::cout << "not judged under ThreadSanitizer: " << what << "\n";
        return false;
    }
    return true;
}

}  // namespace testsupport
