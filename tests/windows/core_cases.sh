#!/usr/bin/env bash
# The core cases of arkivate.exe under wine: a first run, a conversion, a run
# that finds the archive, a day not selected, and a log kept and archived on.
# The Linux build, run on the same files, is the reference for the archive's
# bytes.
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

# The checksum list: the line of the archive, as sha256sum gives it, hidden;
# the archive itself an ordinary file; --verify finds it intact, and a byte
# changed in it.
if (cd "$work/exe/LOGS" && sha256sum -c --status .arkivate.sha256); then
  ok "checksum list: sha256sum -c agrees"
else
  fail "checksum list: sha256sum -c disagrees or there is no list"
fi
list_attributes=$(cd "$work/exe" && wine cmd /c attrib 'LOGS\.arkivate.sha256' 2> /dev/null | tr -d '\r')
archive_attributes=$(cd "$work/exe" && wine cmd /c attrib "LOGS\\$name" 2> /dev/null | tr -d '\r')
if [[ $list_attributes =~ ^A\ +H ]]; then ok "checksum list: hidden"; else fail "checksum list: not hidden: $list_attributes"; fi
if [[ $archive_attributes =~ ^A\ +Z: ]]; then ok "conversion: the archive is not hidden"; else fail "conversion: the archive's attributes: $archive_attributes"; fi
run_exe "$work/exe" --verify
expect "--verify: intact" "$work/exe/out" "1 intact, 0 changed, 0 missing, 0 not listed"
cp "$work/exe/LOGS/$name" "$work/exe/intact"
printf 'X' | dd of="$work/exe/LOGS/$name" bs=1 seek=10 conv=notrunc status=none
if (cd "$work/exe" && wine "$exe" --verify /Q > out 2> err); then
  fail "--verify: a changed byte went unseen"
else
  expect "--verify: a changed byte" "$work/exe/out" "CHANGED   $name"
fi
mv "$work/exe/intact" "$work/exe/LOGS/$name"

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

# A read-only log with KILL=YES: archived, kept, and the run fails after its
# report; the journal beside it says where the next archive starts. Made
# writable and added to, the next day's archive holds only the new record,
# and the log goes with its journal.
# libfaketime is preloaded rather than run through its wrapper: the wrapper
# keeps a semaphore named by its process id, and one a killed wrapper left
# behind makes a later wrapper with the same id refuse to start.
for faketime_lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -e "$faketime_lib" ] && break
done
on_day() {  # on_day <date> <dir>: the exe run on that date, status in <dir>/status
  local status=0
  (cd "$2" && LD_PRELOAD="$faketime_lib" FAKETIME="@$1 12:00:00" DONT_FAKE_MONOTONIC=1 wine "$exe" > out 2> err) ||
    status=$?
  echo "$status" > "$2/status"
}
mkdir -p "$work/kept/LOGS"
cp "$log" "$work/kept/TSTHOST.LOG"
printf 'ALL\r\nKILL=YES\r\n' > "$work/kept/ARKIVATE.CFG"
(cd "$work/kept" && wine cmd /c attrib +r TSTHOST.LOG > /dev/null 2>&1)
on_day 1997-03-08 "$work/kept"
expect "read-only log: the report" "$work/kept/out" "has converted"
expect "read-only log: the failure" "$work/kept/out" "** Error - Source LOG File Not Found! **"
expect "read-only log: why" "$work/kept/err" "it is read-only; it is kept"
if [ "$(cat "$work/kept/status")" -eq 1 ] && [ -e "$work/kept/TSTHOST.LOG" ] && [ -e "$work/kept/.TSTHOST.LOG.arkivate" ]; then
  ok "read-only log: kept, journal beside it, exit 1"
else
  fail "read-only log: exit $(cat "$work/kept/status"), files $(ls -A "$work/kept")"
fi
(cd "$work/kept" && wine cmd /c attrib -r TSTHOST.LOG > /dev/null 2>&1)
printf 'NEWCALL-1  via DB0XYZ 09/03/1997 10:15:02 to DB0AAA-1  10:47:30\r\n' >> "$work/kept/TSTHOST.LOG"
on_day 1997-03-09 "$work/kept"
if [ "$(cat "$work/kept/status")" -eq 0 ] && [ ! -e "$work/kept/TSTHOST.LOG" ] && [ ! -e "$work/kept/.TSTHOST.LOG.arkivate" ] &&
   [ "$(tail -n +4 "$work/kept/LOGS/19970308.LOG")" = "$(printf 'NEWCALL-1  09/03/1997 10:15:> 10:47:\r')" ]; then
  ok "the next archive starts where the kept one ended, and the log goes"
else
  fail "the next day: exit $(cat "$work/kept/status"), files $(ls -A "$work/kept") $(cat "$work/kept/err")"
fi

# A journal is acted on only when it is the running account's own and no
# other account may write to it: otherwise another account could say that
# records no archive holds are archived, and the run would delete them. The
# kept journal of a read-only day is written again as a file of its own
# (wine gives the file's owner the account of its uid and Everyone the
# rights of its other bits). As it was, the next archive starts where the
# kept one ended, also where every file is made for all to write (umask
# 000, in wineserver, which makes the files: the journal is made with a
# DACL of its own); others may write to
# it, or (as root) another user owns it: it is not acted on, the next
# archive holds the whole log, and the log goes.
newcall='NEWCALL-1  via DB0XYZ 09/03/1997 10:15:02 to DB0AAA-1  10:47:30'
for spoil in none umask-000 others-may-write another-owner; do
  dir="$work/trust-$spoil"
  if [ "$spoil" = another-owner ] && [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a journal of another user's (needs root to give it one)"
    continue
  fi
  mkdir -p "$dir/LOGS"
  cp "$log" "$dir/TSTHOST.LOG"
  printf 'ALL\r\nKILL=YES\r\n' > "$dir/ARKIVATE.CFG"
  mask=$(umask)
  if [ "$spoil" = umask-000 ]; then
    wineserver -k 2> /dev/null || true
    wineserver -w
    umask 000
  fi
  (cd "$dir" && wine cmd /c attrib +r TSTHOST.LOG > /dev/null 2>&1)
  on_day 1997-03-08 "$dir"
  (cd "$dir" && wine cmd /c attrib -r TSTHOST.LOG > /dev/null 2>&1)
  printf '%s\r\n' "$newcall" >> "$dir/TSTHOST.LOG"
  journal="$dir/.TSTHOST.LOG.arkivate"
  [ "$spoil" = umask-000 ] || { cp "$journal" "$dir/copy" && rm "$journal" && mv "$dir/copy" "$journal"; }
  want=$(printf 'NEWCALL-1  09/03/1997 10:15:> 10:47:\r')
  said=""
  case $spoil in
    others-may-write) chmod 666 "$journal"; said="may write to it.*it is not acted on" ;;
    # Another account's name is left as it is; the run's journal takes another.
    another-owner) chown nobody "$journal"; said="it belongs to.*neither read nor changed" ;;
  esac
  [ -z "$said" ] || want=$(tail -n +4 "$dir/LOGS/19970307.LOG"; printf 'NEWCALL-1  09/03/1997 10:15:> 10:47:\r')
  on_day 1997-03-09 "$dir"
  if [ "$spoil" = umask-000 ]; then
    wineserver -k 2> /dev/null || true
    wineserver -w
    umask "$mask"
  fi
  if [ "$(cat "$dir/status")" -eq 0 ] && [ ! -e "$dir/TSTHOST.LOG" ] &&
     [ "$(tail -n +4 "$dir/LOGS/19970308.LOG")" = "$want" ] &&
     { [ -z "$said" ] || grep -q "$said" "$dir/err"; }; then
    ok "a kept journal, $spoil: the next archive holds what no archive held, and the log goes"
  else
    fail "a kept journal, $spoil: exit $(cat "$dir/status"), files $(ls -A "$dir" | tr '\n' ' ')$(cat "$dir/err")"
  fi
done

# The log moved aside under the kept journal's eyes (the same file), as a
# run killed just after the move leaves it: the account's own, the run
# joins what it got after the archived bytes to the log and removes it; one
# that others may write is a stranger's, left where it is and named.
for spoil in none others-may-write; do
  dir="$work/aside-$spoil"
  mkdir -p "$dir/LOGS"
  cp "$log" "$dir/TSTHOST.LOG"
  printf 'ALL\r\nKILL=YES\r\n' > "$dir/ARKIVATE.CFG"
  (cd "$dir" && wine cmd /c attrib +r TSTHOST.LOG > /dev/null 2>&1)
  on_day 1997-03-08 "$dir"
  (cd "$dir" && wine cmd /c attrib -r TSTHOST.LOG > /dev/null 2>&1)
  printf '%s\r\n' "$newcall" >> "$dir/TSTHOST.LOG"
  mv "$dir/TSTHOST.LOG" "$dir/.TSTHOST.LOG.arkivate-old"
  [ "$spoil" = none ] || chmod 666 "$dir/.TSTHOST.LOG.arkivate-old"
  on_day 1997-03-09 "$dir"
  if [ "$spoil" = none ]; then
    # The turn's lock file stays between runs on Windows; nothing else hidden.
    [ "$(cat "$dir/status")" -eq 0 ] && [ -z "$(ls -A "$dir" | grep '^\.' | grep -vx '\.arkivate\.lock')" ] &&
      [ "$(tail -n +4 "$dir/LOGS/19970308.LOG")" = "$(printf 'NEWCALL-1  09/03/1997 10:15:> 10:47:\r')" ]
  else
    [ -e "$dir/.TSTHOST.LOG.arkivate-old" ] && [ ! -e "$dir/LOGS/19970308.LOG" ] &&
      grep -q "left .*arkivate-old where it is" "$dir/err"
  fi && ok "a moved-aside log, $spoil: finished, or left where it is" ||
    fail "a moved-aside log, $spoil: exit $(cat "$dir/status"), files $(ls -A "$dir" | tr '\n' ' ')$(cat "$dir/err")"
done

# The dry run fails where the run fails, in the same words: its exit
# status and the stderr lines it reports are the run's, case by case. Each
# case is a station folder with the example log, and the status the run
# ends with there (so that a case that no longer fails is seen); the run
# goes second, so that the dry run sees the folder as the run does.
dry_run_as_run() {  # dry_run_as_run <what> <dir> <run's status> [command the two run under]
  local what=$1 dir=$2 want=$3
  shift 3
  local dry_status=0 run_status=0 dry_lines run_lines
  (cd "$dir" && "$@" wine "${program:-$exe}" --dry-run > dry-out 2> dry-err) || dry_status=$?
  (cd "$dir" && "$@" wine "${program:-$exe}" > run-out 2> run-err) || run_status=$?
  dry_lines=$(sed -n '/^Stderr:/,/^Outcome:/p' "$dir/dry-out" | sed '$d' |
    sed -E 's/^(Stderr:)? *\| //; /^Stderr: *\(none\)$/d')
  run_lines=$(tr -d '\r' < "$dir/run-err")
  if [ "$run_status" -eq "$want" ] && [ "$dry_status" -eq "$run_status" ] &&
     [ "$dry_lines" = "$run_lines" ]; then
    ok "the dry run as the run, $what: exit $run_status${run_lines:+, $(head -n 1 <<< "$run_lines" | cut -c 1-60)...}"
  else
    fail "the dry run as the run, $what: dry run exit $dry_status, \"$dry_lines\"; run exit $run_status, \"$run_lines\""
  fi
}
station() {  # station <dir> <configuration>: a station folder with the log
  mkdir -p "$1/LOGS"
  cp "$log" "$1/TSTHOST.LOG"
  printf "$2" > "$1/ARKIVATE.CFG"
}

# A log path in the "\\?\" form, which the run cannot take: both fail
# examining the log, and neither says it removed or left a journal there.
station "$work/prefixed" 'ALL\r\nKILL=YES\r\n'
printf 'ALL\r\nKILL=YES\r\nLOG=\\\\?\\Z:%s\\TSTHOST.LOG\r\n' "$(cd "$work/prefixed" && pwd -P | tr / '\\')" \
  > "$work/prefixed/ARKIVATE.CFG"
dry_run_as_run 'a "\\?\" log path' "$work/prefixed" 1
[ "$(grep -c . "$work/prefixed/run-err")" -eq 1 ] && grep -q "cannot examine" "$work/prefixed/run-err" &&
  ok 'a "\\?\" log path: one line, the log cannot be examined' ||
  fail 'a "\\?\" log path: '"$(cat "$work/prefixed/run-err")"

# Paths near MAX_PATH: a station folder whose log path has n characters
# leaves the names beside it (the journal n+10, its temporary n+14; the
# archive's temporary n+8; the checksum note's temporary n+20 with
# KILL=NO) past the limit one after the other. Windows takes a path of
# 259 characters at most, wine one of 260 too: no name here has 260.
winwork="Z:$(cd "$work" && pwd -P | tr / '\\')"
if [ "${#winwork}" -gt 200 ]; then
  echo "skipped: paths near MAX_PATH (the scratch folder's path is ${#winwork} characters)"
else
  for row in "244 YES everything fits" "247 YES the journal's temporary past it" \
             "251 YES the journal past it" "253 YES the archive's temporary past it" \
             "239 NO everything fits" "241 NO the checksum note's temporary past it"; do
    read -r length kill what <<< "$row"
    dir="$work/long-$length-$kill"
    # Folders of 100 characters, then one of what is left.
    pad=""
    name='\TSTHOST.LOG'
    left=$((length - ${#winwork} - (${#dir} - ${#work}) - ${#name}))
    while [ "$left" -gt 102 ]; do pad="$pad/$(printf 'd%.0s' $(seq 100))"; left=$((left - 101)); done
    pad="$pad/$(printf 'e%.0s' $(seq $((left - 1))))"
    station "$dir$pad" "ALL\r\nKILL=$kill\r\n"
    logpath="$winwork${dir#$work}$pad/TSTHOST.LOG"
    logpath=${logpath//\//\\}
    [ "${#logpath}" -eq "$length" ] || fail "paths near MAX_PATH: made a log path of ${#logpath}, not $length"
    want=1
    [ "$what" != "everything fits" ] || want=0
    dry_run_as_run "a log path of $length characters, KILL=$kill, $what" "$dir$pad" "$want"
  done
fi

# What has a name the run makes a file under: a directory under the
# journal's name, or under the archive's temporary name, is refused as the
# run is refused.
station "$work/journal-directory" 'ALL\r\nKILL=YES\r\n'
mkdir "$work/journal-directory/.TSTHOST.LOG.arkivate"
dry_run_as_run "a directory under the journal's name" "$work/journal-directory" 1
station "$work/temporary-directory" 'ALL\r\nKILL=YES\r\n'
mkdir "$work/temporary-directory/LOGS/.arkivate.tmp"
dry_run_as_run "a directory under the archive's temporary name" "$work/temporary-directory" 1

# A folder whose access list lets this account read alone: wine gives a
# folder the rights of its mode bits, and refuses by them only an account
# that is not root, so as root the cases run as nobody, in a wine prefix
# of nobody's own.
as=()
closed=$work
closed_log=$log
if [ "$(id -u)" -eq 0 ]; then
  closed=$(mktemp -d)
  trap 'rm -rf "$work" "$closed"' EXIT
  chown nobody "$closed"
  cp "$exe" "$closed/arkivate.exe"
  # nobody may not reach the tree (a clone in a directory of mode 0700).
  closed_log=$closed/TSTHOST.LOG
  cp "$log" "$closed_log"
  chmod 644 "$closed_log"
  program=$closed/arkivate.exe
  as=(runuser -u nobody -- env HOME="$closed" WINEPREFIX="$closed/wine" WINEDEBUG=-all)
  "${as[@]}" wine "$program" --version > /dev/null 2>&1 || true
fi
for row in "save LOGS" "station ."; do
  read -r what folder <<< "$row"
  dir="$closed/closed-$what"
  "${as[@]}" bash -c "mkdir -p '$dir/LOGS' && cp '$closed_log' '$dir/TSTHOST.LOG' &&
    printf 'ALL\r\nKILL=YES\r\n' > '$dir/ARKIVATE.CFG' && touch '$dir/run-out' '$dir/run-err' \
    '$dir/dry-out' '$dir/dry-err' && chmod 555 '$dir/$folder'"
  dry_run_as_run "a $what folder closed to this account" "$dir" 1 "${as[@]}"
  chmod 755 "$dir/$folder"
done
[ "${#as[@]}" -eq 0 ] || "${as[@]}" wineserver -k 2> /dev/null || true
program=$exe

# The long options, and a first word beginning with "-": read before
# anything else, so that a mistyped one converts, deletes and writes nothing.
mkdir -p "$work/long/LOGS"
cp "$log" "$work/long/TSTHOST.LOG"
printf 'ALL\r\nKILL=YES\r\n' > "$work/long/ARKIVATE.CFG"
for option in --bogus -dry-run --version --help --dry-run; do
  status=0
  (cd "$work/long" && wine "$exe" "$option" > out 2> err) || status=$?
  case $option in
    --bogus) want=2; expect "$option: the usage" "$work/long/err" "unknown option --bogus (did you mean --help?); usage:" ;;
    -dry-run) want=2; expect "$option: the nearest" "$work/long/err" "did you mean --dry-run?" ;;
    --version) want=0; expect "$option: the licence" "$work/long/out" "MIT licence" ;;
    --help) want=0; expect "$option: the long options" "$work/long/out" "--dry-run  what a run" ;;
    --dry-run) want=0; expect "$option: the outcome" "$work/long/out" "Outcome:       exit status 0" ;;
  esac
  if [ "$status" -eq "$want" ] && [ -z "$(ls "$work/long/LOGS")" ] && cmp -s "$log" "$work/long/TSTHOST.LOG"; then
    ok "$option: exit $want, nothing changed"
  else
    fail "$option: exit $status, LOGS holds $(ls "$work/long/LOGS")"
  fi
done

# The Task Scheduler commands that README.txt gives, as the task runs them:
# cmd started elsewhere, in the C:\PACKET of that command. The one that keeps
# the failure lines puts its redirection before /Q, so that the program's
# command line still ends in Q and the run stays quiet.
readme=$(dirname "$0")/../../docs/windows-readme.txt
tasks=$(sed -n 's/^ *schtasks \/Create .* \/TR "\(.*\)"$/\1/p' "$readme")
[ "$(printf '%s\n' "$tasks" | grep -c .)" -eq 2 ] && ok "README.txt gives two task commands" ||
  fail "README.txt's task commands: $tasks"
packet="$WINEPREFIX/drive_c/PACKET"
while IFS= read -r task; do
  rm -rf "$packet"
  mkdir -p "$packet/LOGS"
  cp "$exe" "$packet/arkivate.exe"
  cp "$log" "$packet/TSTHOST.LOG"
  printf 'ALL\r\nKILL=YES\r\n' > "$packet/ARKIVATE.CFG"
  errors=$packet/arkivate-errors.txt
  case $task in *"2>>"*) ;; *) : > "$errors" ;; esac  # the file only the one makes
  if [ -n "$task" ] && (cd "$work" && wine cmd /c "${task#cmd /c }" < /dev/null > task-out 2>&1) &&
     [ -n "$(ls "$packet/LOGS")" ] && [ ! -e "$packet/TSTHOST.LOG" ] && [ ! -s "$work/task-out" ] &&
     [ -e "$errors" ] && [ ! -s "$errors" ]; then
    ok "README.txt's task command converts quietly in C:\\PACKET: $task"
  else
    fail "README.txt's task command (\"$task\"): LOGS holds $(ls "$packet/LOGS"), $(cat "$work/task-out")"
  fi
done <<< "$tasks"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
