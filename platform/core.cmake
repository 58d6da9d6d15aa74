# The file and command-line basics every program needs: appending files, the rotating log,
# the command line's words as UTF-8.
add_library(platform_core STATIC ${MORVA_PLATFORM_DIR}/append_file.cpp
    ${MORVA_PLATFORM_DIR}/command_line.cpp rotating_log.cpp)
target_include_directories(platform_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_core PUBLIC boost_headers)
morva_target_defaults(platform_core)
