# platform_tcp: rebinding a restarted server's port.
morva_library(platform_tcp
    SOURCES ${MORVA_PLATFORM_DIR}/tcp_rebind.cpp
    PUBLIC boost_asio_impl)

# platform_addresses: this machine's own IP addresses (getifaddrs; GetAdaptersAddresses).
morva_library(platform_addresses
    SOURCES ${MORVA_PLATFORM_DIR}/local_addresses.cpp
    PUBLIC boost_asio_impl)
if(WIN32)
    target_link_libraries(platform_addresses PRIVATE iphlpapi)
endif()
