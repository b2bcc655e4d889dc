# Builds the panel's page into the travix tool: panel.html with panel.css and the scripts
# (panel.js first, then panel_*.js in name order) put in its place holders, as one raw string in
# a generated source. No files are read at run time.
function(travix_panel_page target)
  set(dir ${CMAKE_SOURCE_DIR}/tools/travix/panel/page)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/panel_page.cpp)
  file(GLOB scripts CONFIGURE_DEPENDS ${dir}/panel*.js)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/panel_page_embed.cmake
    DEPENDS ${dir}/panel.html ${dir}/panel.css ${scripts} ${CMAKE_SOURCE_DIR}/cmake/panel_page_embed.cmake
    COMMENT "Embedding the panel page")
  target_sources(${target} PRIVATE ${out})
endfunction()
