#!/usr/bin/env bash
# pass_bench.sh BUILD_DIR [FILES]: times one whole headless pass of tovik-batch (walk, listing,
# matching against a library of 100 lists, cards, merge, report) over a generated tree of FILES
# files (default 10000) in 111 directories, into a fresh card file, against
# `find TREE -printf '%p %s %T@\n'` over the same tree in the same run; prints the ratio to the
# goal (at most 3x find), the peak memory of the pass (under 64 MB at 100000 files) and the
# digests of what the pass writes. The same FILES give the same tree and lists, so the digests
# can be compared with an earlier run or another build. Each side runs RUNS times (5 unless
# set) and the median counts; the passes must all write the same bytes. It reports; it does
# not fail on a missed goal. MAXFILE of the configuration is FILES (at least 256), so a build
# whose MAXFILE stops below FILES fails the pass with a syntax error of tovik.cfg.
# Needs python3, zip, sha256sum and /usr/bin/time (the time package); lha or jlha when present.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: pass_bench.sh BUILD_DIR [FILES]}" && pwd)
count=${2:-10000}
batch=$build/bin/tovik-batch

[[ $count =~ ^[1-9][0-9]*$ ]] ||
  { echo "pass_bench: FILES must be a positive number" >&2; exit 1; }
[ -x "$batch" ] || { echo "pass_bench: no $batch (build the tovik-batch target)" >&2; exit 1; }
for tool in python3 zip find sha256sum /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "pass_bench: $tool is missing" >&2; exit 1; }
done

# A short path: the card file and the work directory are DOS paths inside the program.
tmp=$(mktemp -d /tmp/tvpXXXXXX)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC

now() { echo "$EPOCHREALTIME"; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# verdict RATIO GOAL EXIT-STATUS: a pass that failed misses whatever its time.
verdict() {
  [ "$3" = 0 ] || { echo "MISS (exit $3)"; return; }
  awk -v r="$1" -v g="$2" 'BEGIN { print (r > 0 && r <= g) ? "PASS" : "MISS" }'
}
digest() { if [ -f "$1" ]; then sha256sum < "$1" | cut -d' ' -f1; else echo "(no file)"; fi; }

# The archives the tree carries: ZIPs made here, LZHs made here when an LZH archiver is
# installed, else the lister's LZH fixtures (made by the same archivers). Fixed times and
# contents, so that the same FILES give the same bytes.
made_at=$(now)
arch=$tmp/archives src=$tmp/members
mkdir -p "$arch" "$src/SUB"
printf 'ゲームの説明書です。\r\n遊び方は中に。\r\n' | iconv -f UTF-8 -t CP932 > "$src/README.TXT"
printf 'Notes on the disk\r\n' > "$src/NOTE.DOC"
awk 'BEGIN { for (i = 0; i < 900; i++) printf "%c", (i * 37 + 11) % 128 }' > "$src/GAME.EXE"
printf 'Inner file\r\n' > "$src/SUB/INNER.DAT"
touch -d '1993-04-01 12:00:00' "$src"/* "$src/SUB"
(cd "$src" && zip -q -X "$arch/tools.zip" README.TXT NOTE.DOC &&
  zip -q -X -r "$arch/games.zip" GAME.EXE SUB README.TXT)
lzh=$(command -v lha || command -v jlha || true)
if [ -n "$lzh" ]; then
  (cd "$src" && "$lzh" aq "$arch/game.lzh" README.TXT GAME.EXE > /dev/null &&
    "$lzh" aq "$arch/note.lzh" NOTE.DOC SUB/INNER.DAT > /dev/null)
  lzh_from="made with $(basename "$lzh")"
else
  cp "$source_dir/tests/fixtures/lister/level1.lzh" "$arch/level1.lzh"
  cp "$source_dir/tests/fixtures/lister/level2.lzh" "$arch/level2.lzh"
  lzh_from="the lister's fixtures (no lha or jlha here)"
fi
touch -d '1993-04-01 12:00:00' "$arch"/*
python3 "$here/make_tree.py" "$tmp/tree" "$tmp/lists" "$count" "$arch"
made_in=$(seconds "$made_at" "$(now)")

# The sample configuration with the generated lists and room for every file.
maxfile=$((count > 256 ? count : 256))
{
  grep -v -e '^LIBPATH=' -e '^MAXFILE=' "$source_dir/examples/tovik.cfg"
  echo "MAXFILE=$maxfile"
  for forum in 00 01 02 03 04 05 06 07 08 09; do echo "LIBPATH=L:\\FORUM$forum\\*.LST"; done
} > "$tmp/tovik.cfg"
mkdir -p "$tmp/out" "$tmp/work"

# Read once before timing, so that both find the tree in the page cache.
find "$tmp/tree" -type f -exec cat {} + > /dev/null

# Each side runs RUNS times in turn (5 unless set), and the median time of each counts: one run
# on a shared machine can be off by half. Every pass starts with no card file.
runs=${RUNS:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "pass_bench: RUNS must be a positive number" >&2; exit 1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
status=0 kb=0
: > "$tmp/find.times"
: > "$tmp/pass.times"
: > "$tmp/pass.digests"
for ((run = 1; run <= runs; run++)); do
  start=$(now)
  find "$tmp/tree" -printf '%p %s %T@\n' > /dev/null
  seconds "$start" "$(now)" >> "$tmp/find.times"
  echo >> "$tmp/find.times"

  rm -f "$tmp/out/cards.tvk" "$tmp/out/cards.dfr" "$tmp/out/cards.del"
  run_status=0
  start=$(now)
  env -i PATH=/usr/bin:/bin HOME="$tmp" LC_ALL=C.UTF-8 TMP="$tmp/work" TOVIK_DRIVE_L="$tmp/lists" \
    TZ=UTC /usr/bin/time -f '%M' -o "$tmp/pass.time" \
    "$batch" --quiet --config "$tmp/tovik.cfg" --card "$tmp/out/cards.tvk" "$tmp/tree" \
    > /dev/null 2> "$tmp/pass.log" || run_status=$?
  seconds "$start" "$(now)" >> "$tmp/pass.times"
  echo >> "$tmp/pass.times"
  [ "$run_status" = 0 ] || status=$run_status
  run_kb=$(tail -1 "$tmp/pass.time")
  [[ $run_kb =~ ^[0-9]+$ ]] && [ "$run_kb" -gt "$kb" ] && kb=$run_kb
  echo "$(digest "$tmp/out/cards.tvk") $(digest "$tmp/out/cards.dfr")" >> "$tmp/pass.digests"
done
a=$(median < "$tmp/find.times")
b=$(median < "$tmp/pass.times")
same_digests=$(sort -u "$tmp/pass.digests" | wc -l)

r=$(ratio "$b" "$a")
cards=0
[ -f "$tmp/out/cards.tvk" ] && cards=$(($(wc -l < "$tmp/out/cards.tvk") / 10))
dirs=$(find "$tmp/tree" -type d | wc -l)
echo "pass benchmark: $count files in $dirs directories, 100 lists, $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tree and lists made in $made_in s (not timed below); LZH archives: $lzh_from"
printf '%-44s %8s s\n' "(a) find -printf '%p %s %T@\\n'" "$a" \
  "(b) tovik-batch, one whole pass" "$b"
echo "(b)/(a) = $r   goal <= 3      $(verdict "$r" 3 "$status")"
memory_goal=""
[ "$count" -ge 100000 ] &&
  memory_goal="   goal < 65536 KiB at 100000 files  $(verdict "$((kb > 0 && kb < 65536))" 1 "$status")"
echo "peak memory of (b) $kb KiB$memory_goal"
echo "median of $runs runs each; (b) from $(sort -n "$tmp/pass.times" | head -1) to" \
  "$(sort -n "$tmp/pass.times" | tail -1) s"
[ "$same_digests" = 1 ] || echo "the $runs passes wrote DIFFERENT files: see the digests of each" \
  "in the run's $tmp/pass.digests"
echo "exit status (b) $status; $cards cards"
echo "cards  $(digest "$tmp/out/cards.tvk")"
echo "report $(digest "$tmp/out/cards.dfr")"
# Whatever the pass leaves in its work directory (it removes its work files as it ends).
find "$tmp/work" "$tmp/out" -type f ! -name cards.tvk ! -name cards.dfr -printf '%P\n' |
  sort | while read -r kept; do
    for dir in "$tmp/work" "$tmp/out"; do
      [ -f "$dir/$kept" ] && echo "kept   $(digest "$dir/$kept")  $kept"
    done
  done
if [ -s "$tmp/pass.log" ]; then
  echo "stderr of (b), $(wc -l < "$tmp/pass.log") lines, first 5:"
  head -5 "$tmp/pass.log" | sed 's/^/  /'
fi
