# platform_service: the service host, over the Service Control Manager on Windows and over
# SIGINT/SIGTERM elsewhere.
set(platform_service_source ${CMAKE_CURRENT_SOURCE_DIR}/${MORVA_PLATFORM_DIR}/service_host.cpp)
add_library(platform_service STATIC ${platform_service_source})
target_include_directories(platform_service PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_service PUBLIC boost_asio_impl platform_core)
target_link_libraries(platform_service PRIVATE util)
if(WIN32)
    target_link_libraries(platform_service PRIVATE advapi32)
endif()
morva_target_defaults(platform_service)
