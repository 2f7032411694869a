#!/usr/bin/env bash
# One row of the package table (tests/package/CMakeLists.txt): the package as an embedder reaches it.
#   check-package.sh build LINKAGE WORK SOURCE CXX
#       builds Quillo from SOURCE as LINKAGE (static or shared) libraries and the program, with
#       the tests and quillo-cab off (the installed-package test runs this build's quillo-cab)
#       and without GoogleTest (nor zlib for static ones) to find, into WORK/build, and installs it into
#       WORK/prefix: once for every other row of that linkage
#   check-package.sh HOW LINKAGE WORK SOURCE CXX SET_MAKER [OTHER_WORK]
#       HOW is install, build-tree, pkg-config, subdirectory or fetchcontent: builds the consumer
#       programs that way in WORK/HOW and runs them (check_consumer); both installs this build
#       and the one of the other linkage in OTHER_WORK into one prefix and builds against each
#       kind there
set -euo pipefail
how=$1 linkage=$2 work=$3 source=$4 compiler=$5 set_maker=${6:-} other_work=${7:-}
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
jobs=4
shared=OFF
[ "$linkage" = shared ] && shared=ON
# Configured as a fresh project would be, without what the tests and benchmarks need. The static
# build is made without zlib too, which shows that the decoder needs nothing but the standard
# library (the writer is left out); the shared one has the writer, which compresses through zlib.
no_test_packages=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
[ "$linkage" = static ] && no_test_packages+=(-DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON)

if [ "$how" = build ]; then
  rm -rf "$work"
  mkdir -p "$work"
  quietly "$work/configure.log" cmake -S "$source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_SHARED_LIBS=$shared -DQUILLO_BUILD_TESTS=OFF -DQUILLO_BUILD_TOOL=OFF \
    "${no_test_packages[@]}"
  quietly "$work/build.log" cmake --build "$work/build" -j $jobs
  quietly "$work/install.log" cmake --install "$work/build" --prefix "$work/prefix"
  exit 0
fi

[ -d "$work/prefix" ] || fail "no $linkage build of Quillo in $work"
# Shared libraries carry no run path: a program that links only the archive library finds the
# cabinet and MSZIP libraries it needs as any library outside the system's paths is found.
libraries_found() {
  [ "$linkage" = shared ] && export LD_LIBRARY_PATH="$1"
  return 0
}
row="$work/$how"
rm -rf "$row"
mkdir -p "$row"
prefix="$work/prefix"
lib="$(echo "$prefix"/lib*)"
version="$(sed -n 's/.*QUILLO_VERSION_STRING "\(.*\)"/\1/p' "$prefix/include/quillo/version.h")"

# The consumer project, configured with ARGS, built; the program run as check_consumer does.
consumer_project() {
  quietly "$row/configure.log" cmake -S "$here/consumer" -B "$row/consumer" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" "$@"
  quietly "$row/build.log" cmake --build "$row/consumer" -j $jobs
  check_consumer "$row" "$set_maker" "$row/consumer/consumer"
  check_consumer "$row" "$set_maker" "$row/consumer/consumer_c"
  # The embedder's shared library exports its own function and nothing of Quillo's.
  local exported
  exported="$(nm -D --defined-only "$row/consumer/libconsumer_plugin.so" | awk '{print $3}')"
  echo "$exported" | grep -qx PluginDecoderVersion || fail "the plugin lost its export"
  if echo "$exported" | grep -i quillo; then fail "the plugin exports Quillo's symbols"; fi
}

case "$how" in
  install) libraries_found "$lib" ;;&
  build-tree) libraries_found "$work/build/archive:$work/build/cabinet:$work/build/mszip" ;;&
  subdirectory)
    built="$row/consumer/quillo"
    libraries_found "$built/archive:$built/cabinet:$built/mszip"
    ;;&
  install)
    consumer_project -DCMAKE_PREFIX_PATH="$prefix"
    # The installed program runs from the prefix, with shared libraries too.
    env -u LD_LIBRARY_PATH "$prefix/bin/quillo" "$source/examples/sample.cab" poem.txt \
      "$row/poem.txt"
    cmp "$row/poem.txt" "$source/examples/files/poem.txt" || fail "installed program"
    # The manual pages name the version the build was made from.
    for page in "$prefix"/share/man/man1/*.1; do
      head -1 "$page" | grep -qF "\"Quillo $version\"" || fail "$page names another version"
    done
    # Only the public headers are installed, and each compiles on its own.
    for internal in context.h format.h; do
      [ ! -e "$prefix/include/quillo/cabinet/$internal" ] || fail "$internal is installed"
    done
    while IFS= read -r header; do
      echo "#include \"${header#"$prefix/include/"}\"" |
        "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -x c++ \
          -I "$prefix/include/quillo" -I "$prefix/include" - ||
        fail "$header does not compile alone"
    done < <(find "$prefix/include" -name '*.h')
    if [ "$linkage" = shared ]; then
      # Shared libraries carry the major version in their soname, no run path, and export
      # exactly the functions the installed headers mark with an export macro.
      for library in "$lib"/libquillo_*.so; do
        name="$(basename "$library" .so)"
        readelf -d "$library" | grep -q "SONAME.*\[$name\.so\.1\]" ||
          fail "$name.so has no soname of the major version"
        if readelf -d "$library" | grep -E 'RUNPATH|RPATH'; then fail "$name.so has a run path"; fi
      done
      symbols="$(nm -D --defined-only -C "$lib"/libquillo_*.so.1 | grep -v -e ':$' -e '^$' |
                 awk '{ $1 = ""; $2 = ""; print }' | sed 's/^ *//; s/(.*//' | sort)"
      # The C interface's functions (quillo_...) are unmangled; the C++ ones are in quillo::.
      marked="$(cat $(find "$prefix/include" -name '*.h') |
                sed -n 's/^QUILLO_[A-Z]*_API [^(]*[ *]\([A-Za-z0-9_]*\)(.*/\1/p' |
                sed '/^quillo_/!s/^/quillo::/' | sort)"
      [ -n "$marked" ] || fail "no marked function in the installed headers"
      [ "$symbols" = "$marked" ] || fail "exported: $symbols; marked: $marked"
    fi
    ;;
  build-tree)
    consumer_project -DQuillo_DIR="$work/build"
    ;;
  pkg-config)
    export PKG_CONFIG_PATH="$lib/pkgconfig"
    export LD_LIBRARY_PATH="$lib"
    [ "$(pkg-config --modversion quillo-cabinet)" = "$version" ] || fail "pkg-config version"
    # Static libraries need what pkg-config --static adds (internal libraries, the C++ runtime).
    static=""
    [ "$linkage" = static ] && static=--static
    # shellcheck disable=SC2046
    "$compiler" -std=c++17 -O2 "$here/consumer/consumer.cpp" -o "$row/consumer" \
      $(pkg-config $static --cflags --libs quillo-archive quillo-cabinet quillo-mszip) ||
      fail "build with pkg-config"
    LD_LIBRARY_PATH="$lib" check_consumer "$row" "$set_maker" "$row/consumer"
    # The C program, as C11 with every warning an error.
    # shellcheck disable=SC2046
    cc -std=c11 -Wall -Wextra -pedantic -Werror "$here/consumer/consumer_c.c" -o "$row/consumer_c" \
      $(pkg-config $static --cflags --libs quillo-archive) ||
      fail "build of the C program with pkg-config"
    LD_LIBRARY_PATH="$lib" check_consumer "$row" "$set_maker" "$row/consumer_c"
    ;;
  subdirectory)
    consumer_project -DQUILLO_FROM=subdirectory -DQUILLO_SOURCE_DIR="$source" \
      -DQUILLO_SHARED_LIBS=$shared "${no_test_packages[@]}"
    # Neither the tests nor the package rules came along.
    [ ! -e "$row/consumer/quillo/tests" ] || fail "the tests were configured"
    [ ! -e "$row/consumer/quillo/QuilloTargets.cmake" ] || fail "the package was exported"
    ;;
  fetchcontent)
    # The project's own BUILD_SHARED_LIBS=ON leaves Quillo's libraries static inside its
    # programs, so that the installed programs run without them.
    consumer_project -DQUILLO_FROM=fetchcontent -DQUILLO_SOURCE_DIR="$source" \
      -DBUILD_SHARED_LIBS=ON "${no_test_packages[@]}"
    quietly "$row/install.log" cmake --install "$row/consumer" --prefix "$row/installed"
    for program in consumer consumer_c; do
      if readelf -d "$row/installed/bin/$program" | grep -q 'NEEDED.*libquillo'; then
        fail "the installed $program needs Quillo's shared libraries"
      fi
      check_consumer "$row/$program-run" "$set_maker" "$row/installed/bin/$program"
    done
    ;;
  both)
    # The static and the shared build in one prefix: one package, either kind.
    [ -d "$other_work/build" ] || fail "no build of the other linkage in $other_work"
    both="$row/prefix"
    quietly "$row/install-other.log" cmake --install "$other_work/build" --prefix "$both"
    quietly "$row/install.log" cmake --install "$work/build" --prefix "$both"
    libraries_found "$(echo "$both"/lib*)"
    for kind in ON OFF; do
      quietly "$row/configure-$kind.log" cmake -S "$here/consumer" -B "$row/consumer-$kind" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$both" \
        -DQuillo_SHARED_LIBS=$kind
      quietly "$row/build-$kind.log" cmake --build "$row/consumer-$kind" -j $jobs
      needs=0
      readelf -d "$row/consumer-$kind/consumer_c" | grep -q 'NEEDED.*libquillo_archive' && needs=1
      [ "$kind:$needs" = ON:1 ] || [ "$kind:$needs" = OFF:0 ] ||
        fail "Quillo_SHARED_LIBS=$kind linked the other kind"
      for program in consumer consumer_c; do
        check_consumer "$row/$program-$kind" "$set_maker" "$row/consumer-$kind/$program"
      done
    done
    ;;
  *)
    fail "unknown row $how"
    ;;
esac
echo "package $linkage $how: works"
