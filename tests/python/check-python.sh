#!/usr/bin/env bash
# The Python package's tests against an installed shared library, then the package installed by
# pip (no index, no build dependencies) and imported from where pip put it, the library found on
# the search path.
# Usage: check-python.sh PYTHON PREFIX SOURCE SET_MAKER
set -euo pipefail
python=$1 prefix=$2 source=$3 set_maker=$4
lib="$(echo "$prefix"/lib*)"
[ -e "$lib/libquillo_archive.so.1" ] || { echo "no shared library in $lib" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The tests run on a copy, so that nothing is written into the source.
cp -r "$source/python" "$work/python"
(cd "$work/python" &&
  QUILLO_LIBRARY="$lib" QUILLO_EXAMPLES="$source/examples" QUILLO_SET_MAKER="$set_maker" \
    PYTHONDONTWRITEBYTECODE=1 "$python" -m unittest discover -s tests)

"$python" -m pip install --quiet --no-index --no-deps --no-cache-dir --disable-pip-version-check \
  --target "$work/site" "$work/python" 2>"$work/pip.log" || { cat "$work/pip.log" >&2; exit 1; }
(cd "$work" && PYTHONPATH="$work/site" LD_LIBRARY_PATH="$lib" "$python" -c "
import quillo, sys
assert quillo.__file__.startswith('$work/site/'), quillo.__file__
with quillo.open('$source/examples/sample.cab') as archive:
    data = archive.read('poem.txt')
expected = open('$source/examples/files/poem.txt', 'rb').read()
sys.exit(0 if data == expected else 1)
")
echo "Python package: tests pass, and pip installs it for use with the installed library"
