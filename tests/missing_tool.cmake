# Stands in for a test that could not be built because something it needs was missing when the
# build was configured: fails, naming it, unless ZIB_SKIP_MISSING_TOOLS is set in the environment,
# when it only says so (and the test counts as skipped).
#   cmake -DWHAT=<what is missing> -P missing_tool.cmake
if(DEFINED ENV{ZIB_SKIP_MISSING_TOOLS})
  message("${WHAT} is missing: skipped")
  return()
endif()
message(FATAL_ERROR "${WHAT} is missing: ./setup test installs it (ZIB_SKIP_MISSING_TOOLS=1 in the "
                    "environment skips this test instead)")
