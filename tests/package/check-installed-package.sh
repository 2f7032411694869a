#!/usr/bin/env bash
# Installs a build into a fresh prefix, checks what was installed, builds a program that embeds
# the decoder against the installed package alone, and has it extract a file of a set of two
# cabinets, and end when the second one is missing.
# Usage: check-installed-package.sh BUILD_DIR CXX_COMPILER "EXTRA_FLAGS" SET_MAKER
set -euo pipefail
build=$1
compiler=$2
flags=${3:-}
set_maker=$4
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
examples="$here/../../examples"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/quillo share/man/man1/quillo.1 bin/quillo-cab share/man/man1/quillo-cab.1 \
    include/quillo/cabinet/cabinet.h \
    include/quillo/mszip/mszip.h include/quillo/archive/archive.h include/quillo/version.h; do
  [ -e "$work/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
ls "$work"/prefix/lib*/libquillo_cabinet.a "$work"/prefix/lib*/libquillo_mszip.a \
  "$work"/prefix/lib*/cmake/Quillo/QuilloConfig.cmake \
  "$work"/prefix/lib*/pkgconfig/quillo-cabinet.pc >/dev/null

quietly "$work/configure.log" cmake -S "$here/consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
quietly "$work/build.log" cmake --build "$work/consumer"

"$work/consumer/consumer" "$examples/" sample.cab hello.txt "$work/hello.txt"
cmp "$work/hello.txt" "$examples/files/hello.txt"
check_consumer "$work" "$set_maker" "$work/consumer/consumer"
# The README's example on the archive interface lists the sample cabinet and extracts it.
quietly "$work/example-configure.log" cmake -S "$examples" -B "$work/example" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags"
quietly "$work/example-build.log" cmake --build "$work/example"
mkdir -p "$work/extracted"
"$work/example/list_and_extract" "$examples/sample.cab" "$work/extracted" >"$work/listing.txt"
for file in "$examples"/files/*; do
  name="$(basename "$file")"
  grep -q " $name\$" "$work/listing.txt" || fail "the example did not list $name"
  cmp "$work/extracted/$name" "$file"
done
"$work/prefix/bin/quillo" "$examples/sample.cab" poem.txt "$work/poem.txt"
cmp "$work/poem.txt" "$examples/files/poem.txt"
# The installed quillo-cab extracts the whole sample cabinet.
"$work/prefix/bin/quillo-cab" -q -d "$work/by-tool" "$examples/sample.cab"
for file in "$examples"/files/*; do
  cmp "$work/by-tool/$(basename "$file")" "$file"
done
echo "installed package: program, manual page, libraries, headers and CMake package work"
