#!/bin/sh
# Runs arkivate on the bundled example as an operator would: in the directory
# that holds the terminal's log, with a LOGS directory beside it.
#   demo.sh <arkivate binary> <scratch directory>
set -eu
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
examples=$(cd "$(dirname "$0")" && pwd)
scratch=$2

rm -rf "$scratch"
mkdir -p "$scratch/LOGS"
cp "$examples/TSTHOST.LOG" "$examples/ARKIVATE.CFG" "$scratch/"
cd "$scratch"

echo "\$ arkivate            (in $(pwd))"
"$binary"
echo
echo "\$ ls LOGS"
ls LOGS
for archive in LOGS/*; do
  echo
  echo "\$ cat $archive"
  cat "$archive"
done
echo
echo "\$ arkivate            (a second run on the same day)"
"$binary"
