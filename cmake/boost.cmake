# Boost 1.81 from Debian, header-only use; Asio and Beast compiled once (see util/boost/).
if(WIN32)
    # The cross build sees only a directory holding a `boost` link, never /usr/include itself.
    set(MORVA_BOOST_INCLUDE "${CMAKE_BINARY_DIR}/boost-include")
    file(MAKE_DIRECTORY "${MORVA_BOOST_INCLUDE}")
    if(NOT EXISTS "${MORVA_BOOST_INCLUDE}/boost")
        file(CREATE_LINK /usr/include/boost "${MORVA_BOOST_INCLUDE}/boost" SYMBOLIC)
    endif()
    add_library(boost_headers INTERFACE)
    target_include_directories(boost_headers SYSTEM INTERFACE "${MORVA_BOOST_INCLUDE}")
else()
    find_package(Boost 1.81.0 REQUIRED)
    add_library(boost_headers INTERFACE)
    target_link_libraries(boost_headers INTERFACE Boost::headers)
endif()
target_compile_definitions(boost_headers INTERFACE
    BOOST_ASIO_SEPARATE_COMPILATION
    BOOST_BEAST_SEPARATE_COMPILATION
    BOOST_ASIO_NO_DEPRECATED
    BOOST_JSON_NO_LIB
    BOOST_CONTAINER_NO_LIB)
find_package(Threads REQUIRED)
target_link_libraries(boost_headers INTERFACE Threads::Threads)
if(WIN32)
    # BOOST_SYSTEM_USE_UTF8: the system's error texts as UTF-8, like every other text of the
    # programs, rather than in the machine's ANSI code page (cp1251 on a Russian till).
    target_compile_definitions(boost_headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
        BOOST_SYSTEM_USE_UTF8)
    target_link_libraries(boost_headers INTERFACE ws2_32 mswsock)
endif()
