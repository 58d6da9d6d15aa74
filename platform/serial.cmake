# platform_serial: the serial port by its COM name (platform/serial_port.hpp). The portable
# half finds the system's device type (serial_device.hpp) on its private include path.
add_library(platform_serial STATIC serial_port.cpp ${MORVA_PLATFORM_DIR}/serial_port.cpp)
target_include_directories(platform_serial PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(platform_serial PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${MORVA_PLATFORM_DIR})
target_link_libraries(platform_serial PUBLIC boost_asio_impl)
target_link_libraries(platform_serial PRIVATE util)
morva_target_defaults(platform_serial)
