# Warnings are errors in our own code; Boost comes in as a system include.
# g++ 12 reports a false "mismatched new/delete" on Asio's coroutine frames.
function(morva_target_defaults target)
    # C++ only: a Windows program's target also holds its resource script.
    target_compile_options(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Werror;-Wshadow>"
        "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wno-mismatched-new-delete>")
endfunction()

# The tests' own code is built for a quick build rather than for speed or a debugger: -Og
# with line tables only takes about half the compile time of -O2 -g (and of the sanitizer
# build's -O1 -g), and a failure's backtrace still names files and lines. The code under test keeps the build type's flags, and so do the
# fuzz targets (their mutations are bounded by time) and the helpers the benchmarks share
# (test_support, the fake terminal, the pty pairs), whose speed is part of the figures.
set(MORVA_TEST_CODE_OPTIONS "-Og;-g1" CACHE STRING
    "Compile options for the tests' own code; empty for the build type's")
function(morva_test_defaults target)
    morva_target_defaults(${target})
    target_compile_options(${target} PRIVATE ${MORVA_TEST_CODE_OPTIONS})
    if(MORVA_TEST_PRECOMPILED)
        # The header is used only with the definitions it was made with (Boost's, GoogleTest's);
        # what it declares of Asio is compiled once, in boost_asio_impl.
        target_link_libraries(${target} PRIVATE boost_asio_impl GTest::gtest)
        target_precompile_headers(${target} REUSE_FROM ${MORVA_TEST_PRECOMPILED})
    endif()
endfunction()

# A library of the tree: its sources, headers included from the top of the tree, the
# libraries it uses (PUBLIC: its users see them too), and the warning flags.
#   morva_library(name SOURCES a.cpp b.cpp PUBLIC lib... PRIVATE lib...)
function(morva_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(arg_PUBLIC)
        target_link_libraries(${name} PUBLIC ${arg_PUBLIC})
    endif()
    if(arg_PRIVATE)
        target_link_libraries(${name} PRIVATE ${arg_PRIVATE})
    endif()
    morva_target_defaults(${name})
endfunction()
