# The file and command-line basics every program needs: appending files, the rotating log,
# the command line's words as UTF-8.
morva_library(platform_core
    SOURCES
        ${MORVA_PLATFORM_DIR}/append_file.cpp
        ${MORVA_PLATFORM_DIR}/command_line.cpp
        rotating_log.cpp
    PUBLIC boost_headers)
