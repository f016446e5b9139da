#!/usr/bin/env bash
# Builds the programs (not the tests) and starts tovik on the sample disk and lists in examples/.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh" programs
"$root/scripts/build.sh" build release programs
exec "$root/examples/start.sh" "$root/build"
