# Runs at install time (cmake --install, and when the package is staged), when the prefix
# is final: the units name the program under it.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(base "")
    set(sysconf "/etc")
else()
    set(base "${CMAKE_INSTALL_PREFIX}")
    set(sysconf "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(MORVA_BIN_DIR "${CMAKE_INSTALL_PREFIX}/${MORVA_BIN_SUBDIR}")
set(MORVA_DEFAULT_DIR "${sysconf}/default")
file(READ "${MORVA_LINUX_SOURCE}/unit_hardening.conf" MORVA_UNIT_HARDENING)
string(STRIP "${MORVA_UNIT_HARDENING}" MORVA_UNIT_HARDENING)

set(unit_dir "${base}/lib/systemd/system")
set(stage "${MORVA_UNIT_STAGE}")
foreach(program morva-json-eth morva-json-usb)
    configure_file("${MORVA_LINUX_SOURCE}/${program}.service.in" "${stage}/${program}.service" @ONLY)
    file(INSTALL "${stage}/${program}.service" DESTINATION "${unit_dir}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # The settings file is the administrator's: an existing one is left as it is.
    # file(INSTALL) puts DESTDIR before its destination itself; EXISTS needs it spelled out.
    if(EXISTS "$ENV{DESTDIR}${MORVA_DEFAULT_DIR}/${program}")
        message(STATUS "Kept: $ENV{DESTDIR}${MORVA_DEFAULT_DIR}/${program}")
    else()
        file(INSTALL "${MORVA_LINUX_SOURCE}/${program}.default" DESTINATION "${MORVA_DEFAULT_DIR}"
            RENAME "${program}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
file(INSTALL "${MORVA_LINUX_SOURCE}/60-morva-com.rules" DESTINATION "${base}/lib/udev/rules.d"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
