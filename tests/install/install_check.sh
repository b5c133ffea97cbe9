#!/usr/bin/env bash
# What a user and a developer get from `make install` and `make package`, checked from a build of
# its own made with the top-level Makefile, as a user would make it.
#
#   install_check.sh STEP SOURCE_DIR WORK_DIR VERSION CXX [LAUNCHER]
#
# Steps: build (make, then make install PREFIX=WORK_DIR/stage), stripped, hello-cmake,
# hello-cmake-shared, hello-pkgconfig, menus-cmake, menus-pkgconfig, own-program-cmake,
# own-program-pkgconfig, headers-need-cxx20, manual, packages (make package, then lintian),
# bench-without-its-tools, readme. All but the last two need build to have run.
set -euo pipefail

step=$1 source_dir=$2 work_dir=$3 version=$4 cxx=$5 launcher=${6:-}

build_dir=$work_dir/build
stage=$work_dir/stage
hello_source=$source_dir/examples/hello
own_source=$source_dir/tests/install/own_program
strict=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)

# The Makefile is run as from a shell: a make that runs ctest must not hand its jobserver down.
unset MAKEFLAGS MFLAGS MAKELEVEL

cmake_flags="-DZIB_TESTS=OFF -DCMAKE_CXX_COMPILER=$cxx"
[[ -n "$launcher" ]] && cmake_flags+=" -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

run_make() {
  make --no-print-directory -C "$source_dir" "$@" BUILD="$build_dir" CMAKE_FLAGS="$cmake_flags"
}

# The staged install's library folder, and PKG_CONFIG_PATH set to its pkgconfig folder.
use_staged_pkgconfig() {
  local pc_file
  pc_file=$(find "$stage" -name zib.pc -path '*/pkgconfig/*' -print -quit)
  [[ -n "$pc_file" ]] || fail "no pkgconfig/zib.pc in the staged install"
  export PKG_CONFIG_PATH=${pc_file%/zib.pc}
  stage_libdir=${PKG_CONFIG_PATH%/pkgconfig}
}

# Fails unless the ELF file needs libzib.so.1 (true) or does not need any libzib (false).
check_needs_shared_zib() {
  local needed
  needed=$(readelf -d --wide "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [[ "$2" == true ]]; then
    grep -qx 'libzib\.so\.1' <<<"$needed" || fail "$1 does not need libzib.so.1 (needs: ${needed//$'\n'/ })"
  elif grep -q '^libzib' <<<"$needed"; then
    fail "$1 needs $(grep '^libzib' <<<"$needed") though it carries the static library"
  fi
}

# An example of examples/ (or the own program) configured against the staged install through
# find_package(zib), built and tested; further arguments go to its configuration.
build_with_cmake() {
  local source=$1 build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_PREFIX_PATH="$stage" \
    -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"} "$@"
  cmake --build "$build"
  (cd "$build" && ctest --output-on-failure --no-tests=error)
}

case "$step" in
  build)
    rm -rf "$stage"
    run_make all
    run_make install PREFIX="$stage"
    ;;

  # make install strips the programs (no symbol table, no debug information) and the library of
  # its debug information.
  stripped)
    shopt -s nullglob
    programs=("$stage"/bin/*)
    ((${#programs[@]} > 0)) || fail "nothing installed in $stage/bin"
    library=$(find "$stage" -name libzib.a -print -quit)
    [[ -n "$library" ]] || fail "no libzib.a in the staged install"
    sections=$(readelf -S --wide "$library")
    symbols=$(readelf -s --wide "$library")
    if grep -qF ' .debug_info ' <<<"$sections"; then fail "$library keeps its debug information"; fi
    grep -qE ' FUNC +GLOBAL .* _ZN3zib11DrawDesktop' <<<"$symbols" || fail "$library lost its symbols"
    # What only tests and benchmarks use stays out of what is installed.
    for name in InjectIoFailure OpenTerminalOutput StartDetached; do
      if grep -qF "$name" <<<"$symbols"; then fail "$library holds $name"; fi
    done
    [[ -z "$(find "$stage" -name test_hooks.h -print -quit)" ]] || fail "test_hooks.h is installed"
    shared=$(find "$stage" -name "libzib.so.$version" -print -quit)
    [[ -n "$shared" ]] || fail "no libzib.so.$version in the staged install"
    [[ "$(readlink "${shared%.so.*}.so.1")" == "libzib.so.$version" ]] || fail "libzib.so.1 does not lead to $shared"
    [[ "$(readlink "${shared%.so.*}.so")" == "libzib.so.1" ]] || fail "libzib.so does not lead to libzib.so.1"
    readelf -d "$shared" | grep -qF 'Library soname: [libzib.so.1]' || fail "$shared has not the soname libzib.so.1"
    if readelf -S --wide "$shared" | grep -qE ' \.(symtab|debug_info) '; then fail "$shared is not stripped"; fi
    for program in "${programs[@]}"; do
      sections=$(readelf -S --wide "$program")
      for section in .symtab .debug_info .debug_line; do
        if grep -qF " $section " <<<"$sections"; then fail "$program keeps its $section section"; fi
      done
      echo "stripped: ${program#"$stage"/}"
    done
    ;;

  # An example configured against the staged install through find_package(zib), then its test:
  # zib::zib is the static library, or with BUILD_SHARED_LIBS the shared one, which the test then
  # runs with (CMake gives it the staged library folder as run path).
  hello-cmake | menus-cmake)
    example=${step%-cmake}
    build_with_cmake "$source_dir/examples/$example" "$work_dir/$step"
    check_needs_shared_zib "$work_dir/$step/$example" false
    ;;

  hello-cmake-shared)
    build_with_cmake "$source_dir/examples/hello" "$work_dir/$step" -DBUILD_SHARED_LIBS=ON
    check_needs_shared_zib "$work_dir/$step/hello" true
    check_needs_shared_zib "$work_dir/$step/hello_test" true
    ;;

  # The same example compiled by hand with the flags `pkg-config zib` gives: linked against the
  # shared library, which the test runs with from the staged install.
  hello-pkgconfig | menus-pkgconfig)
    example=${step%-pkgconfig}
    example_source=$source_dir/examples/$example
    example_build=$work_dir/$step
    rm -rf "$example_build"
    mkdir -p "$example_build"
    use_staged_pkgconfig
    pkg-config --print-errors --exists zib
    pc_version=$(pkg-config --modversion zib)
    [[ "$pc_version" == "$version" ]] || fail "zib.pc says version $pc_version, the project $version"
    read -r -a zib_flags <<<"$(pkg-config --cflags --libs zib)"
    read -r -a test_flags <<<"$(pkg-config --cflags --libs zib gtest_main)"
    echo "pkg-config --cflags --libs zib: ${zib_flags[*]}"
    sources=()
    for file in "$example_source"/*.cpp; do
      [[ "$file" == *_test.cpp || "$file" == */main.cpp ]] || sources+=("$file")
    done
    $launcher "$cxx" -std=c++20 -o "$example_build/$example" "$example_source/main.cpp" \
      "${sources[@]}" "${zib_flags[@]}"
    $launcher "$cxx" -std=c++20 -o "$example_build/${example}_test" \
      "$example_source/${example}_test.cpp" "${sources[@]}" "${test_flags[@]}"
    check_needs_shared_zib "$example_build/$example" true
    check_needs_shared_zib "$example_build/${example}_test" true
    (cd "$example_build" && LD_LIBRARY_PATH=$stage_libdir "./${example}_test")
    ;;

  # A program of one's own (tests/install/own_program), with names at global scope that zib has
  # too and its own _XOPEN_SOURCE, compiled with every warning an error: through find_package(zib)
  # on the static and the shared library and as a plug-in carrying the static one.
  own-program-cmake)
    build_with_cmake "$own_source" "$work_dir/$step"
    check_needs_shared_zib "$work_dir/$step/own_static" false
    check_needs_shared_zib "$work_dir/$step/own_shared" true
    check_needs_shared_zib "$work_dir/$step/own_plugin.so" false
    output=$("$work_dir/$step/own_shared")
    echo "$output"
    number=$(awk -F. '{ print $1 * 10000 + $2 * 100 + $3 }' <<<"$version")
    [[ "$output" == "headers $version $number"$'\n'"library $version $number" ]] ||
      fail "the program does not see zib $version ($number) in the headers and in the library"
    ;;

  # The same through pkg-config: zib.pc (the shared library) and zib-static.pc, which a plug-in
  # takes. The flags zib.pc gives are zib's own only: no ncurses feature-test macros.
  own-program-pkgconfig)
    own_build=$work_dir/$step
    rm -rf "$own_build"
    mkdir -p "$own_build"
    use_staged_pkgconfig
    for pc in zib zib-static; do
      cflags=$(pkg-config --cflags "$pc")
      echo "pkg-config --cflags $pc: $cflags"
      if grep -qE -- '-D' <<<"$cflags"; then fail "$pc.pc passes macros zib does not need: $cflags"; fi
    done
    read -r -a shared_flags <<<"$(pkg-config --cflags --libs zib)"
    read -r -a static_flags <<<"$(pkg-config --cflags --libs zib-static)"
    $launcher "$cxx" -std=c++20 "${strict[@]}" -o "$own_build/own_shared" "$own_source/own.cpp" \
      "${shared_flags[@]}"
    $launcher "$cxx" -std=c++20 "${strict[@]}" -o "$own_build/own_static" "$own_source/own.cpp" \
      "${static_flags[@]}"
    $launcher "$cxx" -std=c++20 "${strict[@]}" -fPIC -shared -DOWN_PLUGIN -Wl,--no-undefined \
      -o "$own_build/own_plugin.so" "$own_source/own.cpp" "${static_flags[@]}"
    $launcher "$cxx" -std=c++20 "${strict[@]}" -o "$own_build/loader" "$own_source/loader.cpp" -ldl
    check_needs_shared_zib "$own_build/own_shared" true
    check_needs_shared_zib "$own_build/own_static" false
    check_needs_shared_zib "$own_build/own_plugin.so" false
    LD_LIBRARY_PATH=$stage_libdir "$own_build/own_shared"
    "$own_build/own_static"
    "$own_build/loader" "$own_build/own_plugin.so"
    ;;

  # Each installed header, compiled alone as C++17, stops with zib's one message and no other
  # error; as C++20 with every warning an error it compiles.
  headers-need-cxx20)
    headers=$(find "$stage" -path '*/include/zib/*.h' | sort)
    [[ -n "$headers" ]] || fail "no headers under include/zib in the staged install"
    include_dir=$(find "$stage" -type d -path '*/include' -print -quit)
    for header in $headers; do
      name=zib/${header##*/include/zib/}
      status=0
      errors=$(echo "#include <$name>" | "$cxx" -std=c++17 -fsyntax-only -x c++ -I"$include_dir" - 2>&1) ||
        status=$?
      ((status != 0)) || fail "<$name> compiles as C++17"
      grep -qF '#error "zib needs C++20' <<<"$errors" || fail "<$name> as C++17 does not say it needs C++20: $errors"
      others=$(grep -E 'error' <<<"$errors" | grep -vF 'zib needs C++20' || true)
      [[ -z "$others" ]] || fail "<$name> as C++17 gives more errors than zib's message:"$'\n'"$others"
      echo "#include <$name>" | "$cxx" -std=c++20 "${strict[@]}" -fsyntax-only -x c++ -I"$include_dir" - ||
        fail "<$name> does not compile alone as C++20"
      echo "as C++17 <$name> says: $(grep -F '#error' <<<"$errors" | sed 's/.*#error //')"
    done
    ;;

  # The section-3 manual pages of the staged install: zib(3) and each routine's name lead to the
  # page of its group, and each renders.
  manual)
    man_dir=$stage/share/man
    [[ -f "$man_dir/man3/zib.3.gz" ]] || fail "no man3/zib.3.gz in the staged install"
    for name in zib DrawDesktop FourLineBox MenuBox EditField ViewTextFile GetKey OpenForReading HeadlessConsole RunInTerminal Version; do
      page=$(MANWIDTH=80 man -M "$man_dir" 3 "$name" 2>&1) || fail "man 3 $name: $page"
      grep -qw "$name" <<<"$page" || fail "man 3 $name shows a page without $name"
      echo "man 3 $name: $(head -n 1 <<<"$page")"
    done
    [[ "$(MANWIDTH=80 man -M "$man_dir" 3 DrawDesktop)" == "$(MANWIDTH=80 man -M "$man_dir" 3 zib_desktop)" ]] ||
      fail "man 3 DrawDesktop does not show the page of the desktop routines"
    for link in "$man_dir"/man3/*.3.gz; do
      [[ -e "$link" ]] || fail "$link leads nowhere"
    done
    ;;

  # make package gives the two Debian packages, and lintian finds nothing to say about either.
  packages)
    command -v lintian >/dev/null || fail "lintian is needed to check the packages (./setup test installs it)"
    rm -f "$build_dir"/*.deb
    run_make package
    shopt -s nullglob
    debs=("$build_dir"/*.deb)
    names=()
    for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
    [[ "$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')" == "libzib-dev libzib1 zib " ]] ||
      fail "make package gave ${names[*]:-nothing}, not libzib-dev, libzib1 and zib"

    status=0
    for deb in "${debs[@]}"; do
      name=$(dpkg-deb -f "$deb" Package)
      deb_version=$(dpkg-deb -f "$deb" Version)
      [[ "$deb_version" == "$version" ]] || fail "$name has version $deb_version, the project $version"
      contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
      case "$name" in
        zib)
          # Every program make install puts in place, and every manual page of the tree, gzipped.
          wanted=(./usr/share/doc/zib/copyright ./usr/share/doc/zib/changelog.gz)
          for program in "$stage"/bin/*; do wanted+=("./usr/bin/$(basename "$program")"); done
          for page in "$source_dir"/man/*.1; do wanted+=("./usr/share/man/man1/$(basename "$page").gz"); done
          ;;
        libzib-dev)
          wanted=(./usr/include/zib/zib.h ./usr/include/zib/console.h ./usr/include/zib/key_codes.h
                  ./usr/include/zib/headless_backend.h
                  ./usr/share/doc/libzib-dev/copyright)
          wanted+=(./usr/share/man/man3/zib.3.gz ./usr/share/man/man3/DrawDesktop.3.gz
                   ./usr/share/doc/libzib-dev/guide.md
                   ./usr/share/doc/libzib-dev/examples/hello/hello.cpp
                   ./usr/share/doc/libzib-dev/examples/menus/menus.cpp)
          grep -qE '/libzib\.a$' <<<"$contents" || fail "libzib-dev lacks libzib.a"
          grep -qE '/libzib\.so$' <<<"$contents" || fail "libzib-dev lacks the link libzib.so"
          if grep -qE '/libzib\.so\.' <<<"$contents"; then fail "libzib-dev holds the shared library"; fi
          grep -qE '/pkgconfig/zib\.pc$' <<<"$contents" || fail "libzib-dev lacks zib.pc"
          grep -qE '/cmake/zib/zibConfig\.cmake$' <<<"$contents" || fail "libzib-dev lacks zibConfig.cmake"
          ;;
        libzib1)
          wanted=(./usr/share/doc/libzib1/copyright ./usr/share/doc/libzib1/changelog.gz)
          grep -qE "/libzib\.so\.1$" <<<"$contents" || fail "libzib1 lacks libzib.so.1"
          grep -qE "/libzib\.so\.$version$" <<<"$contents" || fail "libzib1 lacks libzib.so.$version"
          if grep -qE '/libzib\.(so|a)$' <<<"$contents"; then fail "libzib1 holds files of libzib-dev"; fi
          control=$(dpkg-deb -I "$deb")
          grep -qF "libzib 1 libzib1 (>= $version)" < <(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs) ||
            fail "libzib1 has no shlibs file for libzib.so.1"
          grep -qE '^ *Depends:.*libncursesw6' <<<"$control" || fail "libzib1 does not depend on ncursesw"
          ;;
      esac
      for file in "${wanted[@]}"; do
        grep -qxF "$file" <<<"$contents" || fail "$name lacks $file"
      done

      # lintian warns when run as root, on standard error; its findings go to standard output.
      echo "lintian $(basename "$deb")"
      findings=$(lintian --no-cfg "$deb" 2>/dev/null) || true
      [[ -n "$findings" ]] && echo "$findings"
      if grep -qE '^[EW]: ' <<<"$findings"; then status=1; fi
    done
    ((status == 0)) || fail "lintian reports errors or warnings"
    ;;

  # make bench with one of its tools missing installs nothing and asks for no password: it names
  # what is missing and stops. The PATH it runs with holds every tool of this machine's PATH but
  # dialog, and apt-get, apt and sudo that only note that they were called.
  bench-without-its-tools)
    tools=$work_dir/bench-path
    rm -rf "$tools" "$work_dir/bench-build"
    mkdir -p "$tools"
    for stub in apt-get apt sudo; do
      printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 1\n' "$stub" "$tools" >"$tools/$stub"
      chmod +x "$tools/$stub"
    done
    IFS=: read -r -a dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
      for tool in "$dir"/*; do
        name=${tool##*/}
        [[ "$name" == dialog || -e "$tools/$name" || ! -x "$tool" ]] || ln -s "$tool" "$tools/$name"
      done
    done
    status=0
    output=$(PATH=$tools make --no-print-directory -C "$source_dir" bench BUILD="$work_dir/bench-build" 2>&1) ||
      status=$?
    echo "$output"
    [[ ! -e "$tools/called" ]] || fail "make bench called $(tr '\n' ';' <"$tools/called")"
    ((status != 0)) || fail "make bench went on without dialog"
    grep -qE '^make bench needs:.* dialog .*\(\./setup bench installs them\)$' <<<"$output" ||
      fail "make bench did not say that dialog is missing"
    [[ ! -e "$work_dir/bench-build" ]] || fail "make bench began to build without dialog"
    ;;

  # Each file of the example that the README shows, under a line naming it, is shown as it is.
  readme)
    while IFS= read -r file; do
      block=$(awk -v caption="\`examples/hello/$file\`:" '
        $0 == caption { found = 1; next }
        found == 1 && /^```/ { found = 2; next }
        found == 2 && /^```$/ { exit }
        found == 2 { print }' "$source_dir/README.md")
      if [[ "$block" != "$(cat "$hello_source/$file")" ]]; then
        diff <(echo "$block") "$hello_source/$file" || true
        fail "README.md does not show examples/hello/$file as it is"
      fi
      echo "README.md shows examples/hello/$file"
    done < <(sed -n 's|^`examples/hello/\([^`]*\)`:$|\1|p' "$source_dir/README.md")
    grep -qx '`examples/hello/hello.cpp`:' "$source_dir/README.md" ||
      fail "README.md does not show examples/hello/hello.cpp"
    ;;

  *)
    fail "unknown step $step"
    ;;
esac
