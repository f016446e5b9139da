#!/usr/bin/env bash
# Recreates the sample disk's archives (needs Debian's jlha-utils and zip). The committed disk
# is what this script made; run it only to change the sample.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
disk=$here/disk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sjis() { iconv -f UTF-8 -t CP932 | sed 's/$/\r/'; }

mkdir -p "$work/game" "$work/tools" "$work/font"
printf 'MZ\x90\x00sample program\x00' > "$work/game/GAME.EXE"
printf 'スペースゲーム 遊び方\n矢印キーで移動します。\n' | sjis > "$work/game/GAME.DOC"
printf '\x01\x02\x03stage data' > "$work/game/STAGE1.DAT"
printf 'ゲームの説明\n' | sjis > "$work/game/表紙.TXT"
printf '\xb4\x09\xba\x00\x01\xcd\x21\xc3' > "$work/tools/UTIL.COM"
printf '便利ツール集\n使い方は UTIL /? で表示します。\n' | sjis > "$work/tools/UTIL.TXT"
printf 'README for tools\n' | sjis > "$work/tools/README"
printf 'font A' > "$work/font/FONTA.FNT"
printf 'font B' > "$work/font/FONTB.FNT"

rm -f "$disk/GAME.LZH" "$disk/TOOLS.ZIP" "$disk/SUB/FONT.LZH"
(cd "$work/game" && LANG=C.UTF-8 jlha ay2 "$disk/GAME.LZH" GAME.EXE GAME.DOC STAGE1.DAT 表紙.TXT >/dev/null)
(cd "$work/tools" && zip -q -X "$disk/TOOLS.ZIP" UTIL.COM UTIL.TXT README)
(cd "$work/font" && LANG=C.UTF-8 jlha ay1 "$disk/SUB/FONT.LZH" FONTA.FNT FONTB.FNT >/dev/null)
touch -d '1993-04-01 12:00' "$disk/GAME.LZH" "$disk/TOOLS.ZIP" "$disk/SUB/FONT.LZH"
