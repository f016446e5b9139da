#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR: installs into a temporary prefix and checks that the
# installed tovik finds its configuration and arkliz beside itself, that the installed
# tovik-batch reads that configuration too, and that every man page formats without a warning.
set -euo pipefail
build=$1 source=$2
# Short names: the program reaches its own directory through DOS paths.
tmp=$(mktemp -d /tmp/tvXXXXXX)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/inst
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"

for f in bin/tovik bin/arkliz bin/tovik-batch bin/tovik-cards; do
  [ -x "$prefix/$f" ] || fail "$f is not an installed program"
done
for f in bin/tovik.cfg share/man/man1/tovik.1 share/man/man1/arkliz.1 \
         share/man/man1/tovik-batch.1 share/man/man1/tovik-cards.1 share/tovik/examples/tovik.cfg \
         share/tovik/examples/lists/FORUMA/LIB1.LST \
         share/tovik/examples/disk/GAME.LZH share/tovik/examples/disk/.tovik-volume-label; do
  [ -f "$prefix/$f" ] || fail "$f is missing"
done
cmp -s "$source/examples/tovik.cfg" "$prefix/bin/tovik.cfg" ||
  fail "the first configuration is not the sample"

# Each start-up check ends the run with its own message, in this order: the configuration,
# the lister, then the terminal, which a session without one always fails. So the terminal
# message alone shows that the first two were passed.
no_config='TOVIK.CFG が見つかりません'
no_lister='arkliz.comのバージョンが違います'
no_terminal='キー入力と画面に使える端末がありません'
mkdir -p "$tmp/work" "$tmp/alone" "$tmp/nolst"
cp "$prefix/bin/tovik" "$tmp/alone/"
cp "$prefix/bin/tovik" "$prefix/bin/tovik.cfg" "$tmp/nolst/"
# program | the message it must end with
cases=(
  "$prefix/bin/tovik|$no_terminal"
  "$tmp/alone/tovik|$no_config"
  "$tmp/nolst/tovik|$no_lister"
)
for case in "${cases[@]}"; do
  program=${case%%|*} expected=${case#*|}
  status=0
  (cd "$tmp/work" && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=xterm TMP="$tmp/work" \
     setsid -w "$program" < /dev/null > "$tmp/out" 2> "$tmp/err") || status=$?
  [ "$status" -eq 1 ] || fail "$program: exit status $status, not 1"
  grep -qF "$expected" "$tmp/err" || fail "$program: no '$expected' in: $(cat "$tmp/err")"
  if [ "$expected" = "$no_terminal" ]; then
    for other in "$no_config" "$no_lister"; do
      ! grep -qF "$other" "$tmp/err" || fail "$program: '$other'"
    done
  fi
done

# The installed batch program reads the sample configuration beside it, whose lists are on
# drive L:, so the sample disk's README.TXT gets its description from them; a copy alone has no
# configuration and does nothing.
mkdir -p "$tmp/batch"
cp -r "$prefix/share/tovik/examples/disk" "$tmp/batch/disk"
cp "$prefix/bin/tovik-batch" "$tmp/alone/"
description=$(printf 'サンプルディスクの説明書' | iconv -f UTF-8 -t CP932)
run_batch() {
  (cd "$tmp/batch" && env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TMP="$tmp/work" \
     TOVIK_DRIVE_L="$prefix/share/tovik/examples/lists" \
     "$1" --quiet --card cards.tvk disk < /dev/null > "$tmp/out" 2> "$tmp/err")
}
status=0
run_batch "$prefix/bin/tovik-batch" || status=$?
[ "$status" -eq 0 ] || fail "installed tovik-batch: exit status $status: $(cat "$tmp/err")"
grep -qaF "$description" "$tmp/batch/cards.tvk" 2> /dev/null ||
  fail "installed tovik-batch: no library description on the cards"
rm -f "$tmp/batch/cards.tvk"
status=0
run_batch "$tmp/alone/tovik-batch" || status=$?
[ "$status" -eq 1 ] || fail "tovik-batch alone: exit status $status, not 1"
grep -qF 'configuration file not found' "$tmp/err" || fail "tovik-batch alone: $(cat "$tmp/err")"
[ ! -e "$tmp/batch/cards.tvk" ] || fail "tovik-batch alone wrote a card file"

# A configuration its user has edited outlives an installation over it, also a staged one.
echo '; edited' >> "$prefix/bin/tovik.cfg"
cp "$prefix/bin/tovik.cfg" "$tmp/edited.cfg"
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log"
cmp -s "$tmp/edited.cfg" "$prefix/bin/tovik.cfg" || fail "a second installation replaced tovik.cfg"
DESTDIR=$tmp/stage cmake --install "$build" --prefix /opt/tovik > "$tmp/install.log"
[ -f "$tmp/stage/opt/tovik/bin/tovik.cfg" ] || fail "a staged installation has no tovik.cfg"

if ! command -v man > /dev/null; then
  echo "man is not installed: the pages are not formatted"
  [ "$failures" -eq 0 ] || exit 1
  exit 77
fi
for page in "$prefix"/share/man/man1/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$page" 2>&1 > "$tmp/page")
  [ -z "$warnings" ] || fail "$page: $warnings"
  grep -q '^NAME' "$tmp/page" || fail "$page: no NAME section"
done

[ "$failures" -eq 0 ]
