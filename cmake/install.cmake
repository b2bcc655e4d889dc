# Install rules: the shared library with its SONAME links, the public headers, the travix tool,
# travix.pc, the CMake package (travix::travix), the man page and, once the tree has one, the
# udev rules. Test-only code stays out; travix_sim.h is public (simulated devices are a feature).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(TRAVIX_INSTALL_STATIC "Install the static library libtravix.a as well" OFF)
set(TRAVIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/travix CACHE STRING
    "Where the CMake package files go, relative to the prefix")
# udev reads /usr/lib/udev/rules.d (and /lib/udev/rules.d) whatever the library directory is.
set(TRAVIX_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING "Where udev rules go, relative to the prefix")

# Shared libraries are not programs: 644, as Debian wants them.
set(TRAVIX_LIBRARY_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS travix EXPORT travixTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${TRAVIX_LIBRARY_PERMISSIONS}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/travix/travix.h ${CMAKE_SOURCE_DIR}/include/travix/travix_sim.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/travix)
install(EXPORT travixTargets NAMESPACE travix:: DESTINATION ${TRAVIX_CMAKE_DIR})

if(TARGET travix_cli)
  install(TARGETS travix_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The static library: the same objects as the shared one; a C program linking it needs the
# C++ runtime and the threads (and libusb) the library uses.
set(TRAVIX_STATIC_EXTRA_LIBS stdc++ m)
if(TRAVIX_HAVE_LIBUSB)
  list(APPEND TRAVIX_STATIC_EXTRA_LIBS usb-1.0)
endif()
set(TRAVIX_PC_LIBS_PRIVATE "")
if(TRAVIX_INSTALL_STATIC)
  install(FILES $<TARGET_FILE:travix_static> DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME libtravix.a)
  list(TRANSFORM TRAVIX_STATIC_EXTRA_LIBS PREPEND -l OUTPUT_VARIABLE pc_libs)
  list(JOIN pc_libs " " pc_libs)
  set(TRAVIX_PC_LIBS_PRIVATE "${pc_libs} -pthread")
  # An archive of link-time-optimisation-only objects links with this very compiler alone.
  if(TRAVIX_IPO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(travix_objects PRIVATE -ffat-lto-objects)
  endif()
endif()

# travix.pc
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TRAVIX_PC_TO_PREFIX /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" TRAVIX_PC_TO_PREFIX "${TRAVIX_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/travix.pc.in ${CMAKE_BINARY_DIR}/travix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/travix.pc DESTINATION ${pc_dir})

# The CMake package: relocatable (paths relative to the config file), any 0.x for 0.x.
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/travixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/travixConfig.cmake
  INSTALL_DESTINATION ${TRAVIX_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/travixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/travixConfig.cmake ${CMAKE_BINARY_DIR}/travixConfigVersion.cmake
        DESTINATION ${TRAVIX_CMAKE_DIR})

# The man page, compressed as man-db reads it and Debian ships it.
find_program(TRAVIX_GZIP gzip)
set(man_source ${CMAKE_SOURCE_DIR}/doc/travix.1)
if(TRAVIX_GZIP)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/travix.1.gz
    COMMAND ${TRAVIX_GZIP} -9 -n -c ${man_source} > ${CMAKE_BINARY_DIR}/travix.1.gz
    DEPENDS ${man_source} VERBATIM)
  add_custom_target(travix_man ALL DEPENDS ${CMAKE_BINARY_DIR}/travix.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/travix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${man_source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# udev rules that give users access to the devices, when the tree has them.
file(GLOB TRAVIX_UDEV_RULES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/udev/*.rules)
if(TRAVIX_UDEV_RULES)
  install(FILES ${TRAVIX_UDEV_RULES} DESTINATION ${TRAVIX_UDEV_RULES_DIR})
endif()
