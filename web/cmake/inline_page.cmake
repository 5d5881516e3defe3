# cmake -DPAGE=page.html -DSTYLE=style.css -DMODULE=module.js -DSCRIPTS=a.js,b.js -DOUT=out.html
#       -P inline_page.cmake
# Puts the style, the module script and the page's scripts (in the order given) into the page,
# where its markers are: one file that is the whole application.
cmake_policy(VERSION 3.25)
file(READ ${PAGE} page)
file(READ ${STYLE} style)
string(REPLACE "," ";" scripts "${SCRIPTS}")
set(code "")
foreach(s IN ITEMS ${MODULE} ${scripts})
  file(READ ${s} text)
  # Inside a script element these would end it, or change how the rest is read.
  foreach(bad IN ITEMS "</script" "<!--" "<script")
    string(FIND "${text}" "${bad}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${s}: '${bad}' cannot stand in an inlined script")
    endif()
  endforeach()
  get_filename_component(name ${s} NAME)
  string(APPEND code "// ---- ${name}\n${text}\n")
endforeach()
string(REPLACE "<!-- @STYLE@ -->" "<style>\n${style}</style>" page "${page}")
string(REPLACE "<!-- @SCRIPT@ -->" "<script>\n${code}</script>" page "${page}")
file(WRITE ${OUT} "${page}")
