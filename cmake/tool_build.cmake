# How the tool is compiled, for the project's build and the tool's own (tools/travix).

# CLI11, nlohmann-json and cpp-httplib are header-only, and most of a tool file's compile time is
# theirs: parsing them, and code for the inline functions each file uses. The tool and the test
# suites are compiled in batches of files (a unity build), so each batch pays that once.
# TRAVIX_UNITY=OFF compiles file by file, to check that every file still includes what it uses.
option(TRAVIX_UNITY "Compile the tool, the test suites and (in trees that do not ship) the library in batches of files" ON)
set(TRAVIX_UNITY_BATCH 8 CACHE STRING "Files in a batch (0: all in one)")
function(travix_unity_build target)
  if(TRAVIX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TRAVIX_UNITY_BATCH})
  endif()
endfunction()

# Builds the panel's page into the travix tool: panel.html with panel.css and the scripts
# (panel.js first, then panel_*.js in name order) put in its place holders, as one raw string in
# a generated source. No files are read at run time.
set(TRAVIX_TOOL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
function(travix_panel_page target)
  set(dir ${TRAVIX_TOOL_CMAKE_DIR}/../tools/travix/panel/page)
  set(embed ${TRAVIX_TOOL_CMAKE_DIR}/panel_page_embed.cmake)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/panel_page.cpp)
  file(GLOB scripts CONFIGURE_DEPENDS ${dir}/panel*.js)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT=${out} -P ${embed}
    DEPENDS ${dir}/panel.html ${dir}/panel.css ${scripts} ${embed}
    COMMENT "Embedding the panel page")
  target_sources(${target} PRIVATE ${out})
  # The generated page is one big string: compiled on its own, not in a batch.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
