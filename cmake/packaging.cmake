# What `make install` puts in place and `make package` wraps in a Debian package: the three
# programs, their manual pages (see man/) and the sample help file. Tests are never installed.
include(GNUInstallDirs)

install(TARGETS vandlock zibdemo1 zibdemo2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/vandlock/VANDLOCK.HLP DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zib)
set(CPACK_PACKAGE_VENDOR "zib developers")
set(CPACK_PACKAGE_CONTACT "zib developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "text-mode window toolkit: the vandlock lockout list manager and two demonstrations")
set(CPACK_PACKAGE_DESCRIPTION
    "vandlock keeps the lockout list VANDLOCK.LST in the current directory on an 80x25 colour\n\
text screen; zibdemo1 and zibdemo2 show the zib toolkit's menus and boxes.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "zib developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps, where it is at hand, finds the libraries the programs need, ncursesw and the C
# run-time library, with their versions; otherwise ncursesw is named by hand.
find_program(ZIB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZIB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6")
endif()
include(CPack)
