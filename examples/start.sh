#!/usr/bin/env bash
# start.sh BUILD_DIR: starts the program on the sample disk and library lists.
# The sample disk is copied once into BUILD_DIR/sample-run/disk (a label set in the dialog is
# written there, never into the repository); the card file and the report stay in
# BUILD_DIR/sample-run, so a second pass over the same disk shows the merge at work.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: start.sh BUILD_DIR [tovik arguments]}" && pwd)
shift
run=$build/sample-run
mkdir -p "$run/work"
[ -d "$run/disk" ] || cp -a "$here/disk" "$run/disk"
cp "$here/tovik.cfg" "$build/bin/tovik.cfg"
export TOVIK_DRIVE_A="$run/disk" TOVIK_DRIVE_L="$here/lists" TMP="$run/work"
export LANG="${LANG:-C.UTF-8}"
cd "$run"
exec "$build/bin/tovik" "$@"
