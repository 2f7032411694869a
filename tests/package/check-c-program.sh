#!/usr/bin/env bash
# The C program of the consumer project, built in the test build, as check_consumer runs it: it
# lists, finds, reads through a reader and extracts a file of a set of two cabinets, and ends
# with 1 when the second cabinet is missing.
# Usage: check-c-program.sh CONSUMER_C SET_MAKER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
check_consumer "$work" "$2" "$1"
"$1" "$work/set/" first.cab spanning.txt "$work/again.txt" >"$work/listing.txt"
grep -q ' spanning.txt$' "$work/listing.txt" || fail "the C program did not list spanning.txt"
echo "C program: lists, finds, reads and extracts"
