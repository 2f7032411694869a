#!/usr/bin/env bash
# One row of the package table (tests/package/CMakeLists.txt): the package as an embedder reaches it.
#   check-package.sh build LINKAGE WORK SOURCE CXX
#       builds Quillo from SOURCE as LINKAGE (static or shared) libraries and the program, with
#       the tests and quillo-cab off (the installed-package test runs this build's quillo-cab)
#       and without GoogleTest and zlib to find, into WORK/build, and installs it into
#       WORK/prefix: once for every other row of that linkage
#   check-package.sh HOW LINKAGE WORK SOURCE CXX SET_MAKER
#       HOW is install, build-tree, pkg-config or subdirectory: builds the consumer program
#       that way in WORK/HOW and runs it (check_consumer)
set -euo pipefail
how=$1 linkage=$2 work=$3 source=$4 compiler=$5 set_maker=${6:-}
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
jobs=4
shared=OFF
[ "$linkage" = shared ] && shared=ON
# Configured as a fresh project would be, without what the tests and benchmarks need.
no_test_packages=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON
                  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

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
  # The embedder's shared library exports its own function and nothing of Quillo's.
  local exported
  exported="$(nm -D --defined-only "$row/consumer/libconsumer_plugin.so" | awk '{print $3}')"
  echo "$exported" | grep -qx PluginDecoderVersion || fail "the plugin lost its export"
  if echo "$exported" | grep -i quillo; then fail "the plugin exports Quillo's symbols"; fi
}

case "$how" in
  install)
    consumer_project -DCMAKE_PREFIX_PATH="$prefix"
    # The installed program runs from the prefix, with shared libraries too.
    "$prefix/bin/quillo" "$source/examples/sample.cab" poem.txt "$row/poem.txt"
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
      # Shared libraries carry the major version in their soname and export exactly the
      # functions the installed headers mark with an export macro.
      for library in "$lib"/libquillo_*.so; do
        name="$(basename "$library" .so)"
        readelf -d "$library" | grep -q "SONAME.*\[$name\.so\.1\]" ||
          fail "$name.so has no soname of the major version"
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
    [ "$(pkg-config --modversion quillo-cabinet)" = "$version" ] || fail "pkg-config version"
    # shellcheck disable=SC2046
    "$compiler" -std=c++17 -O2 "$here/consumer/consumer.cpp" -o "$row/consumer" \
      $(pkg-config --cflags --libs quillo-archive quillo-cabinet) || fail "build with pkg-config"
    LD_LIBRARY_PATH="$lib" check_consumer "$row" "$set_maker" "$row/consumer"
    ;;
  subdirectory)
    consumer_project -DQUILLO_FROM=subdirectory -DQUILLO_SOURCE_DIR="$source" \
      -DBUILD_SHARED_LIBS=$shared "${no_test_packages[@]}"
    # Neither the tests nor the package rules came along.
    [ ! -e "$row/consumer/quillo/tests" ] || fail "the tests were configured"
    [ ! -e "$row/consumer/quillo/QuilloTargets.cmake" ] || fail "the package was exported"
    ;;
  *)
    fail "unknown row $how"
    ;;
esac
echo "package $linkage $how: works"
