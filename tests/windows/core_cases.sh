#!/usr/bin/env bash
# The core cases of arkivate.exe under wine: a first run, a conversion, a run
# that finds the archive, and a day not selected. The Linux build, run on the
# same files, is the reference for the archive's bytes.
#   core_cases.sh <arkivate.exe> <linux arkivate>
set -euo pipefail
exe=$(realpath "$1")
linux=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/wine" WINEDEBUG=-all
failures=0
passes=0
ok() { echo "ok: $1"; passes=$((passes + 1)); }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

expect() {  # expect <what> <file> <text>
  if grep -aqF -- "$3" "$2"; then ok "$1"; else fail "$1 (no \"$3\")"; fi
}

run_exe() {  # run_exe <dir> [args]: stdout to <dir>/out
  local dir=$1; shift
  (cd "$dir" && wine "$exe" "$@" > out 2> err) || { fail "exit status $? in $dir"; cat "$dir/err"; }
}

log=$(dirname "$0")/../../examples/TSTHOST.LOG

# A first run writes the default configuration.
mkdir "$work/first"
run_exe "$work/first"
expect "first run: the notice" "$work/first/out" "** ARKIVATE.CFG - Using Defaults Settings **"
expect "first run: saved" "$work/first/out" "Config File Saved"
expect "first run: the file" "$work/first/ARKIVATE.CFG" "# END of ARKIVATE.CFG"

# A conversion, compared with the Linux build's archive of the same log.
for side in exe linux; do
  mkdir -p "$work/$side/LOGS"
  cp "$log" "$work/$side/TSTHOST.LOG"
  printf 'ALL\r\nDEL=SWITCH\r\nKILL=YES\r\n' > "$work/$side/ARKIVATE.CFG"
done
run_exe "$work/exe"
(cd "$work/linux" && "$linux" > out)
expect "conversion: the report" "$work/exe/out" "has converted"
name=$(ls "$work/linux/LOGS")
if cmp -s "$work/exe/LOGS/$name" "$work/linux/LOGS/$name"; then
  ok "conversion: $name is the same to the byte"
else
  fail "conversion: $name differs or is missing"
fi
if [ ! -e "$work/exe/TSTHOST.LOG" ]; then ok "conversion: the log was deleted"; else fail "conversion: the log was kept"; fi

# The same day again: previously converted.
cp "$log" "$work/exe/TSTHOST.LOG"
run_exe "$work/exe"
expect "second run: previously converted" "$work/exe/out" "** Process Cancelled - File Previously Converted **"
if [ -e "$work/exe/TSTHOST.LOG" ]; then ok "second run: the log was kept"; else fail "second run: the log was deleted"; fi

# A day not selected.
mkdir "$work/never"
printf 'DAYS=32\r\n' > "$work/never/ARKIVATE.CFG"
run_exe "$work/never"
expect "not selected" "$work/never/out" "** Process Aborted - Today Not in Selection List **"
run_exe "$work/never" /Q
if [ ! -s "$work/never/out" ]; then ok "not selected, quiet: nothing shown"; else fail "not selected, quiet: something shown"; fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
