#!/usr/bin/env bash
# One commit, released twice, gives the same bytes: HEAD cloned to two paths
# of different lengths, `make release` in both at once (half the jobs each,
# the second started a little later), under different umasks and time zones,
# and the two SHA256SUMS compared.
# Each cpack runs under strace, which shows that no package build creates,
# removes or enters anything outside its own tree and temporary directory
# (TMPDIR, one for each): two package builds at once must not meet. And a
# copy without git is configured once, to see where its time comes from.
#   reproducible.sh [<git tree>]      (default: this one; its HEAD is built,
#                                      not uncommitted changes)
# Needs git, strace, python3 and what `make release` needs.
set -euo pipefail
src=$(realpath "${1:-$(dirname "$0")/../..}")
work=$(mktemp -d)
# Kept when the check fails, to compare the two trees' builds.
trap 'status=$?; if [ $status -eq 0 ]; then rm -rf "$work"; else echo "kept: $work"; fi' EXIT
commit=$(git -C "$src" rev-parse HEAD)
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes in $src are not built; this checks $commit"
fi

# Outside git (a source tarball), the time is the date of CHANGELOG.md's
# newest entry, midnight UTC, and the manual page says that day.
mkdir "$work/tarball"
git -C "$src" archive "$commit" | tar -x -C "$work/tarball"
day=$(sed -nE 's/^## [^ ]+ +- +([0-9]{4}-[0-9]{2}-[0-9]{2})$/\1/p' "$work/tarball/CHANGELOG.md" | head -1)
(cd "$work/tarball" && env -u SOURCE_DATE_EPOCH cmake -S . -B build -DARKIVATE_TESTS=OFF > /dev/null)
if head -1 "$work/tarball/build/arkivate.1" | grep -qF "\"$day\"" &&
   grep -qF "CPACK_ARKIVATE_SOURCE_DATE_EPOCH \"$(date -u -d "$day" +%s)\"" \
     "$work/tarball/build/CPackConfig.cmake"; then
  echo "ok: outside git, the release's time is CHANGELOG.md's date, $day"
else
  echo "FAIL: outside git, the release's time is not CHANGELOG.md's date, $day:"
  head -1 "$work/tarball/build/arkivate.1"
  grep SOURCE_DATE_EPOCH "$work/tarball/build/CPackConfig.cmake"
  exit 1
fi
rm -rf "$work/tarball"

trees=("$work/a" "$work/second/a-longer-path")
umasks=(022 002)
zones=(UTC Pacific/Kiritimati)
# The build jobs (CMAKE_BUILD_PARALLEL_LEVEL, else the processors) shared.
total=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
jobs=$(( total / 2 > 0 ? total / 2 : 1 ))
pids=()
for i in 0 1; do
  tree=${trees[$i]}
  mkdir -p "$(dirname "$tree")"
  (umask "${umasks[$i]}" && git clone -q --no-checkout "$src" "$tree" &&
   git -C "$tree" checkout -q "$commit")
  mkdir "$tree.trace" "$tree.tmp"
  # The second a little later, so that a time of the build that leaked into
  # an artefact would differ between the two.
  [ "$i" -eq 0 ] || sleep 5
  # Each finds its time for itself, from its clone's commit.
  (cd "$tree" && umask "${umasks[$i]}" &&
   TZ=${zones[$i]} TMPDIR=$tree.tmp CMAKE_BUILD_PARALLEL_LEVEL=$jobs \
     env -u SOURCE_DATE_EPOCH make release CPACK="strace -ff -qq -o $tree.trace/cpack -e trace=%file,%process cpack" \
     > "$tree.log" 2>&1) &
  pids+=($!)
done
failed=0
for i in 0 1; do
  if ! wait "${pids[$i]}"; then
    echo "FAIL: make release in ${trees[$i]} (umask ${umasks[$i]}, TZ=${zones[$i]}):"
    tail -30 "${trees[$i]}.log"
    failed=1
  fi
done

# What each package build created, removed or entered, whether or not it
# got through: a path outside its tree and its temporary directory (but
# /dev/null) is another build's or nobody's.
for tree in "${trees[@]}"; do
  compgen -G "$tree.trace/cpack.*" > /dev/null || continue
  python3 - "$tree" "$tree.tmp" "$tree.trace"/cpack.* <<'EOF' || failed=1
import re, sys
tree, tmp, traces = sys.argv[1], sys.argv[2], sys.argv[3:]
writes = {"mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename", "renameat", "renameat2",
          "creat", "link", "linkat", "symlink", "symlinkat", "chdir", "truncate"}
call = re.compile(r'^(\w+)\((.*)\)\s+= (\S+)')
bad = []
for trace in traces:
    for line in open(trace, errors="replace"):
        m = call.match(line)
        if not m or m.group(3) == "-1":
            continue
        name, args = m.group(1), m.group(2)
        if name in ("open", "openat") and "O_CREAT" in args:
            pass
        elif name not in writes:
            continue
        for path in re.findall(r'"((?:[^"\\]|\\.)*)"', args)[:2]:
            if not path.startswith("/"):
                continue  # relative to a directory entered, which is checked
            inside = [p for p in (tree, tmp) if path == p or path.startswith(p + "/")]
            if not inside and path != "/dev/null":
                bad.append(f"{name}: {path}")
if bad:
    print(f"FAIL: cpack in {tree} wrote or entered outside its tree:")
    print("\n".join(sorted(set(bad))))
    sys.exit(1)
print(f"ok: cpack in {tree} kept to its tree")
EOF
done
[ "$failed" -eq 0 ]

# In git, the time is the commit's.
day=$(date -u -d "@$(git -C "$src" log -1 --format=%ct "$commit")" +%F)
if head -1 "${trees[0]}/build/default/arkivate.1" | grep -qF "\"$day\""; then
  echo "ok: the manual page has the commit's date, $day"
else
  echo "FAIL: the manual page has not the commit's date, $day:"
  head -1 "${trees[0]}/build/default/arkivate.1"
  exit 1
fi

a=${trees[0]}/dist
b=${trees[1]}/dist
if cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS"; then
  echo "ok: both releases are byte for byte the same:"
  cat "$a/SHA256SUMS"
  exit 0
fi
echo "FAIL: the two releases differ:"
diff "$a/SHA256SUMS" "$b/SHA256SUMS" || true
# Where they differ, member by member, to start the search.
set +e
for file in "$a"/*; do
  name=$(basename "$file")
  cmp -s "$file" "$b/$name" && continue
  case $name in
    *.deb)
      for side in a b; do
        dist=$a; [ $side = b ] && dist=$b
        mkdir -p "$work/cmp-$side/$name" && cd "$work/cmp-$side/$name" && ar x "$dist/$name"
        for t in *.tar.*; do
          tar -tvf "$t" > "$t.list"
          mkdir "${t%%.*}" && tar -xf "$t" -C "${t%%.*}"
        done
      done
      cd "$work" && diff -r "cmp-a/$name" "cmp-b/$name" ;;
    *.zip)
      diff <(zipinfo -v "$file") <(zipinfo -v "$b/$name") ;;
  esac
done
exit 1
