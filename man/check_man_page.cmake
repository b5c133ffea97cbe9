# Renders one manual page as `man` would, with every groff warning on, and fails when groff says
# anything at all. It renders for each output device man picks by locale: UTF-8, and Latin-1 and
# ASCII, which man uses when LANG is unset (a fresh system's default); then through man itself
# (when man is there) with LANG unset and in C.UTF-8.
#   cmake -DPAGE=<page.1> -P check_man_page.cmake
# groff is required: without it the check fails, unless ZIB_SKIP_MISSING_TOOLS is set in the
# environment, when it only says so (and the test counts as skipped).
find_program(GROFF groff)
find_program(MAN man)
if(NOT GROFF OR NOT MAN)
  if(DEFINED ENV{ZIB_SKIP_MISSING_TOOLS})
    message("groff or man is missing: ${PAGE} not checked")
    return()
  endif()
  message(FATAL_ERROR "groff and man are needed to check ${PAGE} (./setup test installs them; "
                      "ZIB_SKIP_MISSING_TOOLS=1 in the environment skips the check)")
endif()

set(no_locale --unset=LANG --unset=LC_ALL --unset=LC_CTYPE --unset=LC_MESSAGES --unset=LANGUAGE)
set(failures "")
foreach(device utf8 latin1 ascii)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${no_locale}
                          ${GROFF} -man -T${device} -ww -z -rCHECKSTYLE=3 ${PAGE}
                  RESULT_VARIABLE result
                  ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    string(APPEND failures "groff -T${device} (exit ${result}):\n${warnings}\n")
  endif()
endforeach()

foreach(locale "" C.UTF-8)
  if(locale STREQUAL "")
    set(environment ${no_locale})
    set(described "LANG unset")
  else()
    set(environment ${no_locale} LC_ALL=${locale})
    set(described "LC_ALL=${locale}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} MANWIDTH=80 MAN_KEEP_FORMATTING=
                          ${MAN} --warnings=all -l ${PAGE}
                  RESULT_VARIABLE result
                  OUTPUT_VARIABLE text
                  ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR text STREQUAL "")
    string(APPEND failures "man -l with ${described} (exit ${result}):\n${warnings}\n")
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not render cleanly:\n${failures}")
endif()
