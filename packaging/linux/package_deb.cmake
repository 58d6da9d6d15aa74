# The Debian package, built by CPack's DEB generator from the install rules above: the
# package holds exactly what `make install` puts in place, staged from the build that
# `make build` already made (no second compile, no source package), and dpkg-shlibdeps
# works out the library dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MORVA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Morva maintainers <maintainers@users.noreply.c-seed-a6b7cd90.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bridge between cash-register software and a card-payment terminal")
set(CPACK_PACKAGE_DESCRIPTION
"Cash-register software (the ECR) connects over a WebSocket on /echo and
sends JSON requests; the bridge passes the admitted ones to the payment
terminal and every answer of the terminal back to the ECR. morva-json-eth
reaches the terminal over TCP, morva-json-usb over a USB or COM serial port;
morva-term-sim is a terminal simulator for trying the bridge without
hardware. Systemd units and a udev rule for the terminal's serial port are
included.")
# /usr for the programs, and absolute places (/lib/systemd/system, /etc/default) staged
# below DESTDIR, as the install rules expect.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "${MORVA_PACKAGE_NAME}_${PROJECT_VERSION}_amd64.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts create the system user with systemd-sysusers, or adduser where
# that is missing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(MORVA_DEB_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/deb)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${MORVA_DEB_SCRIPTS}/conffiles
    ${MORVA_DEB_SCRIPTS}/postinst
    ${MORVA_DEB_SCRIPTS}/prerm
    ${MORVA_DEB_SCRIPTS}/postrm)
include(CPack)
