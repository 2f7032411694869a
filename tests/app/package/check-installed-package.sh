#!/usr/bin/env bash
# Installs a build into a fresh prefix, checks what was installed, builds a program that embeds
# the decoder against the installed package alone, and has it extract the example file.
# Usage: check-installed-package.sh BUILD_DIR CXX_COMPILER "EXTRA_FLAGS"
set -euo pipefail
build=$1
compiler=$2
flags=${3:-}
here="$(cd "$(dirname "$0")" && pwd)"
examples="$here/../../../examples"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/quillo share/man/man1/quillo.1 include/quillo/cabinet/cabinet.h \
    include/quillo/mszip/mszip.h; do
  [ -e "$work/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
ls "$work"/prefix/lib*/libquillo_cabinet.a "$work"/prefix/lib*/libquillo_mszip.a \
  "$work"/prefix/lib*/cmake/Quillo/QuilloConfig.cmake >/dev/null

CXX="$compiler" cmake -S "$here/consumer" -B "$work/consumer" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/consumer" >/dev/null

"$work/consumer/consumer" "$examples/" sample.cab hello.txt "$work/hello.txt"
cmp "$work/hello.txt" "$examples/files/hello.txt"
"$work/prefix/bin/quillo" "$examples/sample.cab" poem.txt "$work/poem.txt"
cmp "$work/poem.txt" "$examples/files/poem.txt"
echo "installed package: program, manual page, libraries, headers and CMake package work"
