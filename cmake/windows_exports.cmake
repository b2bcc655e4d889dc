# The DLL's export names come from src/api/export_table.inc through a module-definition
# file made at build time, so the names stay undecorated: `Name`, `_Name` (a second name for the
# same entry) and `VBName` (no `@N` even where it is stdcall).
#
# This file has two modes:
#  - included from the top-level CMakeLists.txt: sets up the .def file and the `travix` DLL;
#  - run as `cmake -P` (at build time): writes the .def file. The C++ compiler preprocesses the
#    table, so comments, wrapped lines and conditionals count exactly as they do in exports.cpp.

if(CMAKE_SCRIPT_MODE_FILE)
  # ---- build time: COMPILER, SOURCE_DIR, WORK_DIR, OUTPUT, DLL_NAME ------------------------------
  cmake_minimum_required(VERSION 3.25)  # a script starts without the project's policies
  foreach(var COMPILER SOURCE_DIR WORK_DIR OUTPUT DLL_NAME)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "windows_exports.cmake: ${var} is not set")
    endif()
  endforeach()

  # Each table line becomes one marker the preprocessor cannot produce from anything else.
  set(probe "${WORK_DIR}/travix_def_probe.cpp")
  file(WRITE "${probe}" [=[
#define TRAVIX_EXPORT(names, ret, onFault, name, params, args) @travix_def_entry names name@
#include "api/export_table.inc"
]=])
  execute_process(
    COMMAND "${COMPILER}" -E -P -x c++ -DTRAVIX_BUILDING -I "${SOURCE_DIR}/src" -I "${SOURCE_DIR}/include" "${probe}"
    OUTPUT_VARIABLE expanded
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "windows_exports.cmake: preprocessing the export table failed:\n${errors}")
  endif()

  string(REGEX MATCHALL "@travix_def_entry [A-Za-z0-9_]+ [A-Za-z0-9_]+@" entries "${expanded}")
  # Anything left besides the markers means a table line the pattern did not understand.
  string(REGEX REPLACE "@travix_def_entry [A-Za-z0-9_]+ [A-Za-z0-9_]+@" "" rest "${expanded}")
  string(STRIP "${rest}" rest)
  if(NOT rest STREQUAL "")
    message(FATAL_ERROR "windows_exports.cmake: unexpected text in the export table:\n${rest}")
  endif()
  if(NOT entries)
    message(FATAL_ERROR "windows_exports.cmake: the export table holds no entries")
  endif()

  set(def "; Made from src/api/export_table.inc at build time; do not edit.\n")
  string(APPEND def "LIBRARY ${DLL_NAME}\nEXPORTS\n")
  set(seen)
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^@travix_def_entry ([A-Za-z0-9_]+) ([A-Za-z0-9_]+)@$" _ "${entry}")
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name IN_LIST seen)
      message(FATAL_ERROR "windows_exports.cmake: ${name} appears twice in the export table")
    endif()
    list(APPEND seen ${name})
    if(kind STREQUAL "PLAIN")
      string(APPEND def "  ${name}\n")
    elseif(kind STREQUAL "NO_VB")
      string(APPEND def "  ${name}\n  _${name} = ${name}\n")
    elseif(kind STREQUAL "ALL")
      # On 32-bit x86 the VB entry's symbol is VB<name>@N; the link resolves the plain name to it
      # (--enable-stdcall-fixup), which keeps the exported name free of the @N.
      string(APPEND def "  ${name}\n  _${name} = ${name}\n  VB${name}\n")
    else()
      message(FATAL_ERROR "windows_exports.cmake: ${name} has unknown export kind '${kind}'")
    endif()
  endforeach()

  # Rewrite only on change: a table edit that leaves the names alone does not relink the DLL.
  set(old "")
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
  endif()
  if(NOT old STREQUAL def)
    file(WRITE "${OUTPUT}" "${def}")
  endif()
  return()
endif()

# ---- configure time: the DLL ----------------------------------------------------------------------
set(TRAVIX_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/travix.def)
set(TRAVIX_DLL_NAME travix.dll)
add_custom_command(
  OUTPUT ${TRAVIX_DEF_FILE}
  COMMAND ${CMAKE_COMMAND}
          -DCOMPILER=${CMAKE_CXX_COMPILER}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}
          -DOUTPUT=${TRAVIX_DEF_FILE}
          -DDLL_NAME=${TRAVIX_DLL_NAME}
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/api/export_table.inc ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Making travix.def from the export table"
  VERBATIM)
# A .def source is handed to the linker, which then exports exactly its names.
target_sources(travix PRIVATE ${TRAVIX_DEF_FILE})
target_link_options(travix PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(travix PRIVATE -Wl,--enable-stdcall-fixup)
endif()
set_target_properties(travix PROPERTIES PREFIX "" OUTPUT_NAME travix IMPORT_PREFIX "")

# The version resource: product name, file description and the project version.
enable_language(RC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/travix.rc.in ${CMAKE_CURRENT_BINARY_DIR}/travix.rc @ONLY)
target_sources(travix PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/travix.rc)
