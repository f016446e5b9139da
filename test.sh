#!/usr/bin/env bash
# Builds the release and the sanitizer builds and runs every unit and end-to-end test in both.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
status=0
for kind in release sanitize; do
  dir=build-$kind
  echo "== $kind build"
  "$root/scripts/build.sh" "$dir" "$kind"
  echo "== $kind tests"
  (cd "$root/$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 300) || status=1
done
exit $status
