morva_library(platform_core
    SOURCES
        ${MORVA_PLATFORM_DIR}/append_file.cpp
        rotating_log.cpp
    PUBLIC boost_headers)
