# What every package check does with a consumer program, sourced by the check scripts.

# fail MESSAGE: ends the check.
fail() {
  echo "package check failed: $*" >&2
  exit 1
}

# quietly LOG COMMAND...: runs the command with its output in LOG, shown only when it fails.
quietly() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

# check_consumer WORK SET_MAKER COMMAND...: the consumer program COMMAND extracts a file that
# runs from the first cabinet of a set into the second, and ends with exit code 1 (within
# seconds) when the second cabinet is missing.
check_consumer() {
  local work=$1 set_maker=$2
  shift 2
  mkdir -p "$work/set" "$work/broken"
  "$set_maker" "$work/set" || fail "the cabinet set could not be made"
  "$@" "$work/set/" first.cab spanning.txt "$work/spanning.txt" || fail "$* did not extract"
  cmp "$work/spanning.txt" "$work/set/spanning.txt" || fail "$* extracted other bytes"
  cp "$work/set/first.cab" "$work/broken/"
  local status=0
  timeout 30 "$@" "$work/broken/" first.cab spanning.txt "$work/broken.txt" || status=$?
  [ "$status" -eq 1 ] || fail "$* with the next cabinet missing: exit code $status, not 1"
}
