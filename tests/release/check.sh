#!/usr/bin/env bash
# The release in dist/ as a user would take it: exactly the three Debian
# packages, the Windows zip and SHA256SUMS, all of <version>; each package
# lintian-clean, holding what it should, and its binary run once (under qemu
# where it is foreign) in an empty directory; the zip unpacked and its
# arkivate.exe run once under wine.
#   check.sh <dist dir> <version>
# Also the hardening of each binary: no lintian hardening tag, and PIE,
# RELRO, BIND_NOW, stack protector and fortified calls read with readelf; the
# exe's ASLR and NX flags with objdump (hardening-check too where installed).
# Needs lintian, qemu-user, the cross C libraries, wine, unzip, binutils-mingw.
set -euo pipefail
dist=$(realpath "$1")
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
ok() { echo "ok: $1"; passes=$((passes + 1)); }
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
check() {  # check <what> <command...>
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

# Exactly these files, and their sums.
expected="SHA256SUMS arkivate-$version-win64.zip arkivate_${version}_amd64.deb"
expected="$expected arkivate_${version}_arm64.deb arkivate_${version}_armhf.deb"
found=$(cd "$dist" && ls | sort | tr '\n' ' ' | sed 's/ $//')
want=$(tr ' ' '\n' <<< "$expected" | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$found" = "$want" ]; then ok "dist holds $want"; else fail "dist holds \"$found\", not \"$want\""; fi
check "SHA256SUMS matches" bash -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"
check "SHA256SUMS names every artefact" \
  test "$(awk '{print $2}' "$dist/SHA256SUMS" | sort | tr '\n' ' ')" = "$(tr ' ' '\n' <<< "${expected#SHA256SUMS }" | sort | tr '\n' ' ')"

# Where a foreign binary finds its C library under qemu-user.
# The cross C library before a multiarch one, as the cross presets run it.
declare -A qemu=([arm64]="qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib"
                 [armhf]="qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib")
host_arch=$(dpkg --print-architecture)

first_run() {  # first_run <what> <command...>: in an empty directory
  local what=$1 dir out
  shift
  dir=$(mktemp -d "$work/run.XXXX")
  if out=$(cd "$dir" && "$@" 2>&1) && grep -q "Config File Saved" <<< "$out" \
     && [ -f "$dir/ARKIVATE.CFG" ]; then
    ok "$what: a first run prints \"Config File Saved\" and writes ARKIVATE.CFG"
  else
    fail "$what: a first run: $out"
  fi
}

for arch in amd64 arm64 armhf; do
  deb=$dist/arkivate_${version}_$arch.deb
  [ -f "$deb" ] || continue
  name=$(basename "$deb")
  check "$name: Package, Version, Architecture" \
    test "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" \
         = "Package: arkivate Version: $version Architecture: $arch "
  check "$name: Depends on libc6" grep -qE '^libc6 \(>= [0-9.]+\)$' <<< "$(dpkg-deb -f "$deb" Depends)"

  # lintian, not as root (it says so on every run as root), on a copy that
  # user can read, in a directory it may enter: it must print nothing at
  # all, no error and no warning.
  mkdir -p "$work/lintian" && chmod 755 "$work" "$work/lintian"
  install -m 644 "$deb" "$work/lintian/$name"
  report=$(cd "$work/lintian" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
             env HOME="$work/lintian" lintian "$name" 2>&1) || true
  if [ -z "$report" ]; then ok "$name: lintian prints nothing"; else fail "$name: lintian:"; echo "$report"; fi
  # Its hardening tags (PIE, RELRO, BIND_NOW, fortified calls) are of the
  # info level, which it shows only when asked; none may appear.
  report=$(cd "$work/lintian" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
             env HOME="$work/lintian" lintian --pedantic --display-info "$name" 2>&1) || true
  if grep -q ' hardening-' <<< "$report"; then
    fail "$name: lintian --pedantic --display-info:"; grep ' hardening-' <<< "$report"
  else
    ok "$name: lintian --pedantic --display-info names no hardening tag"
  fi
  rm -f "$work/lintian/$name"

  root=$work/root-$arch
  mkdir "$root"
  dpkg-deb -x "$deb" "$root"
  doc=$root/usr/share/doc/arkivate
  check "$name: changelog.gz starts with $version" \
    grep -q "^arkivate ($version) " <(gzip -dc "$doc/changelog.gz" | head -1)
  check "$name: copyright is DEP-5, MIT (Expat)" \
    grep -qxF "License: Expat" "$doc/copyright"
  check "$name: the manual page is compressed and says $version" \
    grep -qF "arkivate $version" <(gzip -dc "$root/usr/share/man/man1/arkivate.1.gz")

  # The hardening, read from the binary itself: a position-independent
  # executable, its relocations read-only once bound (RELRO, BIND_NOW), the
  # stack protector and fortified libc calls.
  binary=$root/usr/bin/arkivate
  check "$name: the binary is position-independent (PIE)" \
    grep -q 'Type: *DYN' <(readelf -h "$binary")
  check "$name: the binary has RELRO" grep -q 'GNU_RELRO' <(readelf -lW "$binary")
  check "$name: the binary is bound at load (BIND_NOW)" \
    grep -qE '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*NOW' <(readelf -dW "$binary")
  check "$name: the binary calls __stack_chk_fail" \
    grep -q ' __stack_chk_fail' <(readelf -sW --dyn-syms "$binary")
  check "$name: the binary calls fortified functions (__*_chk)" \
    grep -qE ' __[a-z0-9_]+_chk(@|$)' <(readelf -sW --dyn-syms "$binary" | grep -v __stack_chk)
  # Without its control-flow test: Debian 12's own start files (Scrt1.o,
  # crti.o) carry no CET property, so no binary linked with them has one.
  # Its failures go to stdout; stderr has only the host objdump's complaint
  # that it cannot disassemble a foreign binary (for the stack clash test).
  if command -v hardening-check > /dev/null; then
    check "$name: hardening-check" \
      bash -c 'hardening-check --quiet --nocfprotection "$1" 2> /dev/null' - "$binary"
  fi

  if [ "$arch" = "$host_arch" ]; then
    first_run "$name" "$root/usr/bin/arkivate"
  else
    # shellcheck disable=SC2086 # the emulator and its options
    first_run "$name (under ${qemu[$arch]%% *})" ${qemu[$arch]} "$root/usr/bin/arkivate"
  fi
done

# The Windows zip: one folder, the five files, text with CR LF, the exe
# stripped and run once under wine.
zip=$dist/arkivate-$version-win64.zip
if [ -f "$zip" ]; then
  name=$(basename "$zip")
  unzip -q "$zip" -d "$work/zip"
  top=$work/zip/arkivate-$version-win64
  check "$name: arkivate.exe, README.txt, ARKIVATE.CFG, MANUAL.txt, LICENSE.txt" \
    test "$(cd "$work/zip" && find . -type f | sort | tr '\n' ' ')" \
       = "./arkivate-$version-win64/ARKIVATE.CFG ./arkivate-$version-win64/LICENSE.txt ./arkivate-$version-win64/MANUAL.txt ./arkivate-$version-win64/README.txt ./arkivate-$version-win64/arkivate.exe "
  for text in README.txt ARKIVATE.CFG MANUAL.txt LICENSE.txt; do
    # Every line ends in CR LF: no LF without a CR before it.
    check "$name: $text has CR LF line ends" \
      test "$(tr -cd '\n' < "$top/$text" | wc -c)" -gt 0 -a \
           "$(tr -cd '\n' < "$top/$text" | wc -c)" = "$(grep -c $'\r$' "$top/$text")"
  done
  check "$name: README.txt is the Windows user's guide" grep -qF "schtasks /Create" "$top/README.txt"
  check "$name: MANUAL.txt is the manual of $version" grep -qF "arkivate $version" "$top/MANUAL.txt"
  check "$name: LICENSE.txt is the MIT licence" grep -qF "the arkivate authors" "$top/LICENSE.txt"
  check "$name: arkivate.exe is stripped" \
    bash -c "! x86_64-w64-mingw32-objdump -h '$top/arkivate.exe' | grep -q ' \.debug'"
  # ASLR with 64-bit addresses, and no executable data.
  pe=$(x86_64-w64-mingw32-objdump -p "$top/arkivate.exe")
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    check "$name: arkivate.exe has $flag" grep -qE "^[[:space:]]+$flag\$" <<< "$pe"
  done
  export WINEPREFIX="$work/wine" WINEDEBUG=-all
  first_run "$name (under wine)" wine "$top/arkivate.exe"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
