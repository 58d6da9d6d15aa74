add_library(platform_core STATIC ${MORVA_PLATFORM_DIR}/append_file.cpp
    ${MORVA_PLATFORM_DIR}/secret_file.cpp rotating_log.cpp)
target_include_directories(platform_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_core PUBLIC boost_headers)
morva_target_defaults(platform_core)
if(WIN32)
    # The security descriptors of secret files.
    target_link_libraries(platform_core PRIVATE advapi32)
endif()
