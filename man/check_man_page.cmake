# Renders one manual page as `man` would, with every groff warning on, and fails when groff says
# anything at all.  cmake -DGROFF=<groff or GROFF-NOTFOUND> -DPAGE=<page.1> -P check_man_page.cmake
if(NOT GROFF)
  message("groff is missing: ${PAGE} not checked")
  return()
endif()

execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z -rCHECKSTYLE=3 ${PAGE}
                RESULT_VARIABLE result
                ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not render cleanly (exit ${result}):\n${warnings}")
endif()
