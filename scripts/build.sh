#!/usr/bin/env bash
# build.sh DIR [release|sanitize] [programs]: configures and builds into DIR; with "programs",
# only the programs, without the tests and GoogleTest.
set -euo pipefail
dir=${1:-build}
kind=${2:-release}
what=${3:-all}
root=$(cd "$(dirname "$0")/.." && pwd)
flags=(-DCMAKE_BUILD_TYPE=Release)
if [ "$kind" = sanitize ]; then
  flags=(-DCMAKE_BUILD_TYPE=Debug -DTOVIK_SANITIZE=ON)
fi
[ "${CI:-}" = true ] && flags+=(-DTOVIK_WERROR=ON)
targets=()
if [ "$what" = programs ]; then
  flags+=(-DTOVIK_TESTS=OFF)
  targets=(--target tovik arkliz tovik-batch tovik-cards)
else
  flags+=(-DTOVIK_TESTS=ON)
fi
cmake -S "$root" -B "$root/$dir" "${flags[@]}" > /dev/null
cmake --build "$root/$dir" -j "$(nproc)" "${targets[@]}"
