# What `make install` puts in place and `make package` wraps in three Debian packages. Tests are
# never installed.
#
#   component programs, package zib: the programs, their manual pages (see man/) and the sample
#     help file. Install rules that name no component land here too (CMakeLists.txt makes it the
#     default), so a new program needs no more than its install(TARGETS ...) line. The programs
#     carry the static library.
#   component runtime, package libzib1: the shared library libzib.so.1 (its soname; the file is
#     libzib.so.<version>), for programs of other people linked against it.
#   component dev, package libzib-dev: the headers under include/zib/, the static library libzib.a
#     (platform, toolkit and the headless console, position-independent), the link libzib.so, the
#     CMake package (find_package(zib) gives zib::zib), the pkg-config files zib.pc and
#     zib-static.pc, the section-3 manual pages (see man/), the guide and the examples.
#
# The version is the one of project() in CMakeLists.txt: the packages, the shared library's file
# name, zib.pc, zibConfigVersion.cmake, zib_version.h and the manual pages take it from there.
include(CMakePackageConfigHelpers)

install(TARGETS vandlock vandlist zibdemo1 zibdemo2 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/vandlock/VANDLOCK.HLP DESTINATION ${CMAKE_INSTALL_DOCDIR})

# --- The toolkit for developers ---------------------------------------------------------------
set(ZIB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zib)
# Installed, the two libraries are zib::zib_static and zib::zib_shared; zibConfig.cmake makes
# zib::zib the one the developer's BUILD_SHARED_LIBS asks for.
set_target_properties(zib PROPERTIES EXPORT_NAME zib_static)
install(TARGETS zib EXPORT zibTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS zib_shared EXPORT zibTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
# A stripped install (make install, make package) keeps the library's symbols, without which it
# cannot be linked, and drops its debug information, nine tenths of its size.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zib>\"
                                COMMAND_ERROR_IS_FATAL ANY)
              endif()"
        COMPONENT dev)
install(FILES ${ZIB_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zib COMPONENT dev)
install(EXPORT zibTargets NAMESPACE zib:: DESTINATION ${ZIB_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zibConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zibConfig.cmake
                              INSTALL_DESTINATION ${ZIB_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zibConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zibConfig.cmake ${PROJECT_BINARY_DIR}/zibConfigVersion.cmake
        DESTINATION ${ZIB_CMAKE_DIR} COMPONENT dev)

# zib.pc links whichever library the linker prefers (the shared one, when both are there);
# zib-static.pc names libzib.a itself, with ncursesw, for a plug-in or a program that carries zib.
# Neither passes ncursesw's compile flags: no header of zib includes curses.
set(ZIB_PC_CURSES_LIBS "")
foreach(library IN LISTS CURSES_LIBRARIES)
  get_filename_component(name "${library}" NAME_WE)
  string(REGEX REPLACE "^lib" "-l" name "${name}")
  string(APPEND ZIB_PC_CURSES_LIBS " ${name}")
endforeach()
string(STRIP "${ZIB_PC_CURSES_LIBS}" ZIB_PC_CURSES_LIBS)

# zib.pc names the prefix the files are installed under, which `cmake --install --prefix` (and so
# `make install PREFIX=...`) can change after configuring: it is written when installing.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZIB_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(ZIB_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ZIB_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(ZIB_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(ZIB_PC_PREFIX "@ZIB_PC_PREFIX@")  # kept for the second pass, at install time
foreach(pc zib zib-static)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc.in @ONLY)
  install(CODE "set(ZIB_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
                configure_file(\"${PROJECT_BINARY_DIR}/${pc}.pc.in\" \"${PROJECT_BINARY_DIR}/${pc}.pc\" @ONLY)"
          COMPONENT dev)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# The guide and the examples, beside the copyright file of libzib-dev.
set(ZIB_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libzib-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md DESTINATION ${ZIB_DEV_DOCDIR} COMPONENT dev)
foreach(example hello menus)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${example}
          DESTINATION ${ZIB_DEV_DOCDIR}/examples COMPONENT dev)
endforeach()

# --- Debian packages --------------------------------------------------------------------------
# Each package carries /usr/share/doc/<package>/copyright (the licence in Debian's machine-readable
# format, made from LICENSE) and changelog.gz. They go into the packages only: EXCLUDE_FROM_ALL
# keeps them out of `make install`, and CPack installs each component by name.
set(ZIB_PACKAGE_MAINTAINER "zib developers <zib@example.org>"
    CACHE STRING "The Maintainer field of the Debian packages and their changelog")
set(ZIB_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ZIB_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ZIB_COPYRIGHT_LINE "${ZIB_LICENSE}")
set(ZIB_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" ZIB_LICENSE_TERMS "${ZIB_LICENSE}")
string(REGEX REPLACE "\n+$" "" ZIB_LICENSE_TERMS "${ZIB_LICENSE_TERMS}")
string(REPLACE "\n\n" "\n.\n" ZIB_LICENSE_TERMS "${ZIB_LICENSE_TERMS}")
string(REPLACE "\n" "\n " ZIB_LICENSE_TERMS " ${ZIB_LICENSE_TERMS}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${ZIB_DEBIAN_DIR}/copyright @ONLY)
# SOURCE_DATE_EPOCH, when set, fixes the changelog's date, for packages built the same twice.
string(TIMESTAMP ZIB_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${ZIB_DEBIAN_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -f -k ${ZIB_DEBIAN_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zib)
set(CPACK_PACKAGE_VENDOR "zib developers")
set(CPACK_PACKAGE_CONTACT "${ZIB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZIB_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs runtime dev)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zib)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "lockout list manager vandlock and two zib demonstrations
vandlock keeps the lockout list VANDLOCK.LST in the current directory on an
80x25 colour text screen; vandlist changes and reads the same list from
scripts; zibdemo1 and zibdemo2 show the menus and boxes of the zib text-mode
window toolkit.")
# dpkg-shlibdeps, where it is at hand, finds the libraries the programs need, ncursesw and the C
# run-time library, with their versions; otherwise they are named by hand.
find_program(ZIB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZIB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libc6, libncursesw6, libtinfo6")
endif()

# libzib1 holds the shared library and what dpkg needs for one: the shlibs file, which tells
# dpkg-shlibdeps which package a program linked against libzib.so.1 needs, and the ldconfig
# trigger. CPack's own scan for shared objects is left off for this package, as it would add
# maintainer scripts that call ldconfig; dpkg-shlibdeps is run on the library when packaging
# instead (cmake/package_depends.cmake.in).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzib${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libgcc-s1, libncursesw6, libstdc++6, libtinfo6")
file(WRITE ${ZIB_DEBIAN_DIR}/shlibs
     "libzib ${PROJECT_VERSION_MAJOR} libzib${PROJECT_VERSION_MAJOR} (>= ${PROJECT_VERSION})\n")
file(WRITE ${ZIB_DEBIAN_DIR}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${ZIB_DEBIAN_DIR}/shlibs ${ZIB_DEBIAN_DIR}/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "text-mode window toolkit zib for C++20 (shared library)
zib draws framed boxes with shadows, menus, an input field and text viewers on
an emulated 80x25 console of code page 437 characters, shown with ncursesw.
This package holds the shared library libzib.so.1, for programs linked
against it.")
if(ZIB_DPKG_SHLIBDEPS)
  file(GENERATE OUTPUT ${ZIB_DEBIAN_DIR}/package_depends.cmake
       INPUT ${CMAKE_CURRENT_LIST_DIR}/package_depends.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${ZIB_DEBIAN_DIR}/package_depends.cmake)
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzib-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "libzib${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), libncurses-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "text-mode window toolkit zib for C++20 (development files)
zib draws framed boxes with shadows, menus, an input field and text viewers on
an emulated 80x25 console of code page 437 characters, shown with ncursesw.
This package holds the headers, the static library libzib.a, the link to the
shared library, the CMake package (find_package(zib) gives zib::zib), the
pkg-config files zib.pc and zib-static.pc, the manual pages of section 3
(man 3 zib), a guide and two example programs. The headless console in the
library runs a program on a key script, for tests.")

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${ZIB_DEBIAN_DIR}/copyright ${ZIB_DEBIAN_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
include(CPack)
