# The Debian package (cpack -G DEB; scripts/package.sh): one package "travix" with the library,
# the tool, the headers, travix.pc, the CMake package and the man page, installed under /usr.
set(CPACK_PACKAGE_NAME travix)
set(CPACK_PACKAGE_VENDOR "TRAVIX")
set(CPACK_PACKAGE_CONTACT "TRAVIX maintainers <travix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flat C interface to USB data-acquisition devices, with simulated devices")
set(CPACK_PACKAGE_DESCRIPTION
    "libtravix gives applications one flat C interface to a family of USB data-acquisition\n"
    "devices: digital I/O, counters, analog input and output, EEPROM, flash and firmware loading.\n"
    "Simulated devices answer like the real firmware. The travix tool lists and drives devices.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps reads the dependencies off the binaries (libc6, libstdc++6, libgcc-s1 and
# libusb-1.0-0 when the hardware provider is built); the fixed list serves where it is missing.
find_program(TRAVIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TRAVIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  if(TRAVIX_HAVE_LIBUSB)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libusb-1.0-0")
  endif()
  if(TARGET travix_cli)  # travix panel's HTTP server
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libcpp-httplib0.11")
  endif()
endif()
# A shlibs file and the ldconfig trigger for the shared library.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
