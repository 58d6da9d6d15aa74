# platform_icmp: one ICMP echo with a time limit (raw socket, else an unprivileged datagram one).
add_library(platform_icmp STATIC ${MORVA_PLATFORM_DIR}/icmp_echo.cpp)
target_include_directories(platform_icmp PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_icmp PUBLIC boost_asio_impl)
morva_target_defaults(platform_icmp)
