# platform_serial: the serial port by its COM name (platform/serial_port.hpp).
add_library(platform_serial STATIC ${MORVA_PLATFORM_DIR}/serial_port.cpp)
target_include_directories(platform_serial PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(platform_serial PUBLIC boost_asio_impl)
target_link_libraries(platform_serial PRIVATE util)
morva_target_defaults(platform_serial)
