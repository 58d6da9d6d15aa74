# OpenSSL: Debian's libssl-dev for the Linux programs; for the Windows programs the same
# version built from Debian's source package as static libraries, once, into the build tree
# (scripts/openssl-mingw.sh), so that the .exe files still need only system DLLs.
if(WIN32)
    execute_process(
        COMMAND sh "${PROJECT_SOURCE_DIR}/scripts/openssl-mingw.sh" "${CMAKE_BINARY_DIR}/openssl"
        OUTPUT_VARIABLE MORVA_OPENSSL_OUTPUT
        RESULT_VARIABLE MORVA_OPENSSL_RESULT)
    if(NOT MORVA_OPENSSL_RESULT EQUAL 0)
        message(FATAL_ERROR "OpenSSL for mingw-w64 could not be built (scripts/openssl-mingw.sh)")
    endif()
    string(STRIP "${MORVA_OPENSSL_OUTPUT}" MORVA_OPENSSL_OUTPUT)
    string(REGEX REPLACE ".*\n" "" OPENSSL_ROOT_DIR "${MORVA_OPENSSL_OUTPUT}")
    # The toolchain's find-root mode searches only below CMAKE_FIND_ROOT_PATH.
    list(APPEND CMAKE_FIND_ROOT_PATH "${OPENSSL_ROOT_DIR}")
    set(OPENSSL_USE_STATIC_LIBS TRUE)
    set(MORVA_OPENSSL_LICENSE "${OPENSSL_ROOT_DIR}/LICENSE.txt")
endif()
find_package(OpenSSL 3.0 REQUIRED)
if(WIN32)
    # What the static libcrypto calls in the system: sockets, the certificate store, random
    # numbers. libssl comes before libcrypto (FindOpenSSL's order).
    set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES
        ws2_32 mswsock crypt32 bcrypt)
endif()
