#!/usr/bin/env bash
# Builds the program and starts it on the sample disk and library lists in examples/.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build release
exec "$root/examples/start.sh" "$root/build"
