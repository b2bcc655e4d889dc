# cmake -DDIR=page folder -DOUT=file.cpp -P panel_page_embed.cmake
file(READ ${DIR}/panel.html html)
file(READ ${DIR}/panel.css css)
# One script: panel.js, then the others in name order ("." sorts before "_").
file(GLOB scripts ${DIR}/panel*.js)
list(SORT scripts)
set(js "")
foreach(script IN LISTS scripts)
  file(READ ${script} part)
  string(APPEND js "${part}")
endforeach()
string(REPLACE "/*CSS*/" "${css}" html "${html}")
string(REPLACE "/*JS*/" "${js}" html "${html}")
string(FIND "${html}" ")panel_page\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "the panel page contains the raw string's end marker")
endif()
file(WRITE ${OUT} "// Generated from tools/travix/panel/page by cmake/panel_page_embed.cmake.\n"
                  "namespace travix::cli::panel {\nextern const char kPanelPage[];\n"
                  "const char kPanelPage[] = R\"panel_page(${html})panel_page\";\n}\n")
