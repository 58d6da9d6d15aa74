# Warnings are errors in our own code; Boost comes in as a system include.
function(morva_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow)
endfunction()
