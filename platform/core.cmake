morva_library(platform_core
    SOURCES
        ${MORVA_PLATFORM_DIR}/append_file.cpp
        ${MORVA_PLATFORM_DIR}/secret_file.cpp
        rotating_log.cpp
    PUBLIC boost_headers)
if(WIN32)
    # The security descriptors of secret files.
    target_link_libraries(platform_core PRIVATE advapi32)
endif()
