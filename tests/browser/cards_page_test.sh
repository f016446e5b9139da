#!/usr/bin/env bash
# cards_page_test.sh TOVIK_CARDS SOURCE_DIR: exports the sample card file as an HTML page and
# checks the page in headless Chromium (page_test.js). Exit 77 without node or Chromium.
set -euo pipefail
program=$1 source=$2
here=$source/tests/browser
command -v node > /dev/null || { echo "skipped: no node (scripts/setup.sh installs it)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fixtures=$source/tests/fixtures/catalogue
for f in sample.tvk sample.dfr; do
  [ -f "$fixtures/$f" ] || { echo "FAIL: fixture $fixtures/$f is missing"; exit 1; }
  cp "$fixtures/$f" "$tmp/"
done
status=0
"$program" --config "$source/examples/tovik.cfg" export --format html --output "$tmp/sample.html" \
  "$tmp/sample.tvk" > "$tmp/out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$tmp/sample.html" ]; then
  echo "FAIL: tovik-cards export --format html: exit status $status"
  cat "$tmp/out"
  exit 1
fi
# The sample's seven cards; a name fragment in any case, Japanese words of a description and of
# a member name, an extension that names and members share, a full-width query, and one that
# finds nothing.
exec node "$here/page_test.js" "$tmp/sample.html" --rows 7 \
  --expect 'game=GAME.LZH' \
  --expect 'メモ=MEMO.TXT' \
  --expect 'フォント=FONT.LZH' \
  --expect '表紙=GAME.LZH' \
  --expect '.txt=GAME.LZH,MEMO.TXT,README.TXT,TOOLS.ZIP' \
  --expect 'ＮＯＴＥ=NOTE.DOC' \
  --expect 'xyzzy='
