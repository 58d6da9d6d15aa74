# platform_tcp: holding back a TCP connection's writes so that a burst leaves in one segment
# (Linux's TCP_CORK; nothing on Windows).
add_library(platform_tcp STATIC ${MORVA_PLATFORM_DIR}/tcp_hold.cpp)
target_include_directories(platform_tcp PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_tcp PUBLIC boost_asio_impl)
morva_target_defaults(platform_tcp)
