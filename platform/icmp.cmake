# platform_icmp: one echo client per link, echoes with a time limit. POSIX: a raw socket, else Linux's
# unprivileged ICMP datagram socket.
set(platform_icmp_source ${CMAKE_CURRENT_SOURCE_DIR}/${MORVA_PLATFORM_DIR}/icmp_echo.cpp)
if(NOT WIN32)
    list(APPEND platform_icmp_source ${CMAKE_CURRENT_SOURCE_DIR}/posix/echo_batches.cpp)
endif()
add_library(platform_icmp STATIC icmp_target.cpp echo_packet.cpp ${platform_icmp_source})
target_include_directories(platform_icmp PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_icmp PUBLIC boost_asio_impl)
if(WIN32)
    target_link_libraries(platform_icmp PRIVATE iphlpapi)
endif()
morva_target_defaults(platform_icmp)
