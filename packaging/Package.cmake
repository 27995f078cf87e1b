# The Debian package, made by CPack: cpack -G DEB in the build folder (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessaron developers")
set(CPACK_PACKAGE_CONTACT "Tessaron developers <maintainers@tessaron.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "firmware loader for HVR printers (serial, parallel, TCP 9100)")
# Debian shows the description as it stands: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Loads new firmware into printers of the HVR family, clears their flash
areas and writes serial numbers, over a serial port, a parallel port or TCP
port 9100. Contains the window (tessaron), the same engine from a terminal
(tessaron-cli) and a simulated printer on loopback for demonstrations and
tests (tessaron-printer-sim).")
# The programs go where the compiled-in folder says (see SettingsFolder): /usr for the package.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tessaron_2.23_amd64.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from the binaries themselves (dpkg-shlibdeps); the
# architecture from dpkg on the build machine.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tessaron-cli's journal opens its database through Qt's SQL plugins, which the program
# loads at run time: dpkg-shlibdeps does not see them, so they are named here. The SQLite
# driver is the default journal's; the PostgreSQL one serves a line's shared journal.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql")
# The window is laid out for Times New Roman; Liberation Serif has the same metrics.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)

include(CPack)
