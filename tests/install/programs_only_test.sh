#!/usr/bin/env bash
# programs_only_test.sh SOURCE_DIR: a build with TOVIK_TESTS=OFF configures without GoogleTest
# and holds the programs and no test, as ./run.sh builds it.
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# GoogleTest made unfindable: it must not be asked for at all.
no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
if ! cmake -S "$source" -B "$tmp/off" -DTOVIK_TESTS=OFF "$no_gtest" > "$tmp/log" 2>&1; then
  fail "configuring without the tests needs GoogleTest: $(tail -5 "$tmp/log")"
else
  cmake --build "$tmp/off" --target help > "$tmp/targets"
  for program in tovik arkliz tovik-batch tovik-cards; do
    grep -qx "\.\.\. $program" "$tmp/targets" || fail "no $program target"
  done
  ! grep -Eq '_tests?$' "$tmp/targets" || fail "test targets: $(grep -E '_tests?$' "$tmp/targets")"
  [ ! -e "$tmp/off/CTestTestfile.cmake" ] || fail "tests registered with CTest"
fi
# The check above means something only while the default build does need GoogleTest.
if cmake -S "$source" -B "$tmp/on" "$no_gtest" > "$tmp/log" 2>&1; then
  fail "the default build configured without GoogleTest"
fi

[ "$failures" -eq 0 ]
