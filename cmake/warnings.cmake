# Warnings are errors in our own code; Boost comes in as a system include.
# g++ 12 reports a false "mismatched new/delete" on Asio's coroutine frames.
function(morva_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow
        $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
endfunction()
