# The travix tool cross-built for Windows (x86-64 or x86 with mingw-w64), without the commands
# that cannot work there: doctor and udev-rule (Linux's USB permissions) and panel (its HTTP
# library is a Linux shared library). CTest runs the tool's tests under Wine.

# CLI11 and nlohmann-json are header-only: the cross compiler sees these two folders of the
# build machine's headers and nothing else of /usr/include.
set(TRAVIX_HOST_INCLUDE /usr/include CACHE PATH "Where the header-only CLI11 and nlohmann-json are")
set(cli_headers ${CMAKE_BINARY_DIR}/cli_headers)
foreach(folder CLI nlohmann)
  if(NOT EXISTS ${TRAVIX_HOST_INCLUDE}/${folder})
    message(FATAL_ERROR "${TRAVIX_HOST_INCLUDE}/${folder} is missing (apt-get install libcli11-dev nlohmann-json3-dev)")
  endif()
  file(MAKE_DIRECTORY ${cli_headers})
  file(CREATE_LINK ${TRAVIX_HOST_INCLUDE}/${folder} ${cli_headers}/${folder} SYMBOLIC)
endforeach()

file(GLOB CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/travix/*.cpp ${CMAKE_SOURCE_DIR}/tools/travix/files/*.cpp)
list(FILTER CLI_SOURCES EXCLUDE REGEX "/cmd_(doctor|udev_rule|hardware)\\.cpp$")
add_executable(travix_cli ${CLI_SOURCES})
set_target_properties(travix_cli PROPERTIES OUTPUT_NAME travix)
target_include_directories(travix_cli SYSTEM PRIVATE ${cli_headers})
# An ordinary client of travix.dll (its import library), as any application is.
target_link_libraries(travix_cli PRIVATE travix)
target_compile_definitions(travix_cli PRIVATE TRAVIX_VERSION="${PROJECT_VERSION}")
include(${CMAKE_SOURCE_DIR}/cmake/tool_build.cmake)
travix_unity_build(travix_cli)

# Tests start the tool through Wine in a prefix of the build tree (or the one WINEPREFIX names),
# with Wine's own messages off so that standard error is the tool's.
set(TRAVIX_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine, to run the Windows tool's tests")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/travix-wine.sh @ONLY CONTENT [[#!/bin/sh
export WINEPREFIX="${WINEPREFIX:-@CMAKE_BINARY_DIR@/wineprefix}" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "@TRAVIX_WINE@" "$@"
]])
file(CHMOD ${CMAKE_BINARY_DIR}/travix-wine.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_target_properties(travix_cli PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/travix-wine.sh)
