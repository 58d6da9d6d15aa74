# The file and command-line basics every program needs: appending files, the rotating log,
# secret files readable by their owner only, the command line's words as UTF-8.
morva_library(platform_core
    SOURCES
        ${MORVA_PLATFORM_DIR}/append_file.cpp
        ${MORVA_PLATFORM_DIR}/command_line.cpp
        ${MORVA_PLATFORM_DIR}/secret_file.cpp
        rotating_log.cpp
    PUBLIC boost_headers)
if(WIN32)
    # The security descriptors of secret files.
    target_link_libraries(platform_core PRIVATE advapi32)
endif()
