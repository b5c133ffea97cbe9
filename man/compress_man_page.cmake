# Writes a manual page gzipped for installing, with the version in its .TH line ("zib 1.0") set to
# the project's.  cmake -DPAGE=<page.1> -DOUTPUT=<page.1.gz> -DVERSION=<version> -P compress_man_page.cmake
file(READ ${PAGE} text)
string(REGEX REPLACE "(\n?\\.TH [^\n]*)\"zib [^\"\n]*\"" "\\1\"zib ${VERSION}\"" text "${text}")
if(NOT text MATCHES "\\.TH [^\n]*\"zib ${VERSION}\"")
  message(FATAL_ERROR "${PAGE}: no \"zib <version>\" in its .TH line")
endif()
file(WRITE ${OUTPUT}.page "${text}")
execute_process(COMMAND gzip -9 -n -c ${OUTPUT}.page OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUTPUT}.page)
