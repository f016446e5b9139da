#!/usr/bin/env bash
# build.sh DIR [release|sanitize]: configures and builds into DIR.
set -euo pipefail
dir=${1:-build}
kind=${2:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
flags=(-DCMAKE_BUILD_TYPE=Release)
if [ "$kind" = sanitize ]; then
  flags=(-DCMAKE_BUILD_TYPE=Debug -DTOVIK_SANITIZE=ON)
fi
[ "${CI:-}" = true ] && flags+=(-DTOVIK_WERROR=ON)
cmake -S "$root" -B "$root/$dir" "${flags[@]}" > /dev/null
cmake --build "$root/$dir" -j "$(nproc)"
