#!/usr/bin/env bash
# page_test_selftest.sh SOURCE_DIR: page_test.js passes the hand-written page that keeps the
# exporter's page contract, and fails each page that breaks one part of it.
set -euo pipefail
here=$1/tests/browser
command -v node > /dev/null || { echo "skipped: no node (scripts/setup.sh installs it)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
page=$here/contract_page.html
checks=(--rows 4 --expect 'game=GAME.LZH' --expect 'メモ=MEMO.TXT' --expect '表紙=GAME.LZH'
        --expect 'ＦＯＮＴ=FONT.LZH' --expect 'xyzzy=')
status=0
node "$here/page_test.js" "$page" "${checks[@]}" || status=$?
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 0 ] || { echo "FAIL: the contract page itself fails"; exit 1; }

# name | sed expression that breaks the page
broken=(
  "network|s|<h1>SAMPLE01</h1>|<h1>SAMPLE01<img src=\"https://example.com/logo.png\"></h1>|"
  "file-beside|s|</title>|</title><link rel=\"stylesheet\" href=\"page.css\">|"
  "filters-on-change-only|s|addEventListener('input'|addEventListener('change'|"
  "count-never-set|s|shown.textContent = String(count);||"
  "case-sensitive|s|).toLowerCase();|);|"
  "clear-keeps-filter|s|words.every(|words.length > 0 \&\& words.every(|"
)
# A broken page waits out the settling time, so they run side by side.
names=()
for case in "${broken[@]}"; do
  name=${case%%|*} expression=${case#*|}
  names+=("$name")
  sed "$expression" "$page" > "$tmp/$name.html"
  (status=0
   node "$here/page_test.js" "$tmp/$name.html" "${checks[@]}" > "$tmp/$name.out" 2>&1 || status=$?
   echo "$status" > "$tmp/$name.status") &
done
wait
failures=0
for name in "${names[@]}"; do
  status=$(cat "$tmp/$name.status")
  if cmp -s "$page" "$tmp/$name.html"; then
    echo "FAIL: $name: the expression changed nothing"; failures=$((failures + 1))
  elif [ "$status" -ne 1 ]; then
    echo "FAIL: $name: page_test.js gave $status, not 1"; cat "$tmp/$name.out"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "page_test.js: the contract page passes, ${#broken[@]} broken pages fail"
