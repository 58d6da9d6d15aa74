# Windows: the parts of the platform targets that only the Windows build has. Included after
# the other platform/*.cmake files, so their targets exist here when they have been declared.

# UTF-8 to UTF-16 for the wide calls, shared by the targets below.
add_library(platform_win_text STATIC win/wide_text.cpp)
target_include_directories(platform_win_text PUBLIC ${PROJECT_SOURCE_DIR})
morva_target_defaults(platform_win_text)

set(platform_win_service_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/win/console_run.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/launch_kind.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/scm_run.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/win/service_loggers.cpp)

if(NOT TARGET platform_service)
    add_library(platform_service STATIC win/service_host.cpp)
    target_include_directories(platform_service PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(platform_service PUBLIC boost_asio_impl)
    morva_target_defaults(platform_service)
endif()
target_sources(platform_service PRIVATE ${platform_win_service_sources})
# Services and the event log.
target_link_libraries(platform_service PRIVATE platform_win_text advapi32)

if(NOT TARGET platform_icmp)
    add_library(platform_icmp STATIC win/icmp_echo.cpp)
    target_include_directories(platform_icmp PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(platform_icmp PUBLIC boost_asio_impl)
    morva_target_defaults(platform_icmp)
    target_compile_options(platform_icmp PRIVATE -Wno-mismatched-new-delete)
endif()
# The ICMP helper API.
target_link_libraries(platform_icmp PRIVATE iphlpapi)

if(NOT TARGET platform_serial)
    add_library(platform_serial STATIC win/serial_port.cpp)
    target_include_directories(platform_serial PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(platform_serial PUBLIC boost_asio_impl)
    morva_target_defaults(platform_serial)
endif()
target_link_libraries(platform_serial PRIVATE platform_win_text)

# Asio's pipe names come from BCryptGenRandom.
target_link_libraries(boost_asio_impl PUBLIC bcrypt)
