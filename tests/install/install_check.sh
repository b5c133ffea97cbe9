#!/usr/bin/env bash
# What a user and a developer get from `make install` and `make package`, checked from a build of
# its own made with the top-level Makefile, as a user would make it.
#
#   install_check.sh STEP SOURCE_DIR WORK_DIR VERSION CXX [LAUNCHER]
#
# Steps: build (make, then make install PREFIX=WORK_DIR/stage), stripped, hello-cmake,
# hello-pkgconfig, packages (make package, then lintian), bench-without-its-tools, readme. Only
# stripped, hello-cmake, hello-pkgconfig and packages need build to have run.
set -euo pipefail

step=$1 source_dir=$2 work_dir=$3 version=$4 cxx=$5 launcher=${6:-}

build_dir=$work_dir/build
stage=$work_dir/stage
hello_source=$source_dir/examples/hello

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
    for program in "${programs[@]}"; do
      sections=$(readelf -S --wide "$program")
      for section in .symtab .debug_info .debug_line; do
        if grep -qF " $section " <<<"$sections"; then fail "$program keeps its $section section"; fi
      done
      echo "stripped: ${program#"$stage"/}"
    done
    ;;

  # The example configured against the staged install through find_package(zib), then its test.
  hello-cmake)
    hello_build=$work_dir/hello-cmake
    rm -rf "$hello_build"
    cmake -S "$hello_source" -B "$hello_build" -G Ninja -DCMAKE_PREFIX_PATH="$stage" \
      -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher"}
    cmake --build "$hello_build"
    (cd "$hello_build" && ctest --output-on-failure --no-tests=error)
    ;;

  # The same example compiled by hand with the flags `pkg-config zib` gives.
  hello-pkgconfig)
    hello_build=$work_dir/hello-pkgconfig
    rm -rf "$hello_build"
    mkdir -p "$hello_build"
    pc_file=$(find "$stage" -name zib.pc -path '*/pkgconfig/*' -print -quit)
    [[ -n "$pc_file" ]] || fail "no pkgconfig/zib.pc in the staged install"
    export PKG_CONFIG_PATH=${pc_file%/zib.pc}
    pkg-config --print-errors --exists zib
    pc_version=$(pkg-config --modversion zib)
    [[ "$pc_version" == "$version" ]] || fail "zib.pc says version $pc_version, the project $version"
    read -r -a zib_flags <<<"$(pkg-config --cflags --libs zib)"
    read -r -a test_flags <<<"$(pkg-config --cflags --libs zib gtest_main)"
    echo "pkg-config --cflags --libs zib: ${zib_flags[*]}"
    $launcher "$cxx" -std=c++20 -o "$hello_build/hello" "$hello_source/main.cpp" \
      "$hello_source/hello.cpp" "${zib_flags[@]}"
    $launcher "$cxx" -std=c++20 -o "$hello_build/hello_test" "$hello_source/hello_test.cpp" \
      "$hello_source/hello.cpp" "${test_flags[@]}"
    "$hello_build/hello_test"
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
    [[ "$(printf '%s\n' "${names[@]}" | sort | tr '\n' ' ')" == "libzib-dev zib " ]] ||
      fail "make package gave ${names[*]:-nothing}, not libzib-dev and zib"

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
          grep -qE '/libzib\.a$' <<<"$contents" || fail "libzib-dev lacks libzib.a"
          grep -qE '/pkgconfig/zib\.pc$' <<<"$contents" || fail "libzib-dev lacks zib.pc"
          grep -qE '/cmake/zib/zibConfig\.cmake$' <<<"$contents" || fail "libzib-dev lacks zibConfig.cmake"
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
