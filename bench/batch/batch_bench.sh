#!/usr/bin/env bash
# batch_bench.sh BUILD_DIR [COUNT]: times tovik-batch over COUNT PC-98 2HD images (default
# 1000) against a loop of mdir, one process per image, and shows that a run with many jobs
# writes the same bytes as a run with one. The images are the same for the same COUNT, so the
# digests can be compared with an earlier run. It reports; it does not fail on a missed goal.
# JOBS sets the jobs of the parallel run (default: nproc).
# Needs mtools and zip (scripts/setup.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: batch_bench.sh BUILD_DIR [COUNT]}" && pwd)
count=${2:-1000}
batch=$build/bin/tovik-batch
jobs=${JOBS:-$(nproc)}

[[ $count =~ ^[1-9][0-9]*$ ]] ||
  { echo "batch_bench: COUNT must be a positive number" >&2; exit 1; }
[ -x "$batch" ] || { echo "batch_bench: no $batch (build the tovik-batch target)" >&2; exit 1; }
for tool in mformat mcopy mmd mlabel mdir zip sha256sum; do
  command -v "$tool" > /dev/null ||
    { echo "batch_bench: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# A short path: the card file and the work directory are DOS paths inside the program.
tmp=$(mktemp -d /tmp/tvbXXXXXX)
trap 'rm -rf "$tmp"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC

now() { echo "$EPOCHREALTIME"; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
per_image() { awk -v s="$1" -v n="$count" 'BEGIN { printf "%.2f", s * 1000 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v op="$2" -v g="$3" \
  'BEGIN { ok = op == "<=" ? r <= g : r < g; print ok ? "PASS" : "MISS" }'; }
digest() { if [ -f "$1" ]; then sha256sum < "$1" | cut -d' ' -f1; else echo "(no file)"; fi; }
cards() { if [ -f "$1" ]; then echo $(($(wc -l < "$1") / 10)); else echo 0; fi; }

# Four templates: 3, 4 or 5 files, one subdirectory with a file, and an archive (LZH or ZIP).
made_at=$(now)
src=$tmp/src
mkdir -p "$src" "$tmp/images"
printf 'Sample disk for the batch benchmark.\r\nSecond line of the text.\r\n' > "$src/README.TXT"
printf 'Notes on the disk\r\n' > "$src/NOTE.DOC"
printf 'Inner file of the subdirectory\r\n' > "$src/INNER.DOC"
binary() {
  LC_ALL=C awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "%c", (i * 37 + 11) % 256 }'
}
binary 700 > "$src/DATA.BIN"
binary 2100 > "$src/PHOTO.BIN"
cp "$source_dir/tests/fixtures/lister/level1.lzh" "$src/GAME.LZH"
# Fixed contents and times, so that the digests of one COUNT can be compared across runs.
stamp() { touch -d '1993-04-01 12:00:00' "$@"; }
stamp "$src"/*
(cd "$src" && zip -q -X TOOLS.ZIP README.TXT NOTE.DOC DATA.BIN)
stamp "$src/TOOLS.ZIP"
templates=()
for t in 0 1 2 3; do
  img=$tmp/template$t.hdm
  mformat -C -i "$img" -t 77 -h 2 -s 8 -S 3 -c 1 -r 6 -m 0xfe ::
  files=("$src/README.TXT" "$src/DATA.BIN" "$src/NOTE.DOC" "$src/PHOTO.BIN")
  mcopy -m -i "$img" "${files[@]:0:$((2 + t % 3))}" ::
  archives=("$src/GAME.LZH" "$src/TOOLS.ZIP")
  mcopy -m -i "$img" "${archives[$((t % 2))]}" ::
  mmd -i "$img" ::SUB
  mcopy -m -i "$img" "$src/INNER.DOC" ::SUB
  templates+=("$img")
done
# Every image differs in one text file; the odd ones carry a label of their own, the even ones
# are named by their file name.
images=()
labelled=0
for ((i = 1; i <= count; i++)); do
  img=$(printf '%s/images/disk%05d.hdm' "$tmp" "$i")
  cp --sparse=always "${templates[$((i / 2 % 4))]}" "$img"
  printf 'Memo of disk %d\r\n' "$i" > "$src/MEMO.TXT"
  stamp "$src/MEMO.TXT"
  mcopy -m -i "$img" "$src/MEMO.TXT" ::
  if [ $((i % 2)) -eq 1 ]; then
    mlabel -i "$img" "$(printf '::VOL%05d' "$i")"
    labelled=$((labelled + 1))
  fi
  images+=("$img")
done
made_in=$(seconds "$made_at" "$(now)")

# The sample configuration and lists, copied so that nothing of the source tree is written.
cp "$source_dir/examples/tovik.cfg" "$tmp/tovik.cfg"
cp -r "$source_dir/examples/lists" "$tmp/lists"
mkdir -p "$tmp/b" "$tmp/c" "$tmp/work-b" "$tmp/work-c"

run_batch() {  # run_batch CARD WORK_DIR LOG TOVIK-BATCH-ARGUMENT...
  local card=$1 work=$2 log=$3
  shift 3
  local status=0
  env -i PATH=/usr/bin:/bin HOME="$tmp" LC_ALL=C.UTF-8 TMP="$work" TOVIK_DRIVE_L="$tmp/lists" \
    TZ=UTC "$batch" --quiet --config "$tmp/tovik.cfg" --card "$card" "$@" "${images[@]}" \
    > /dev/null 2> "$log" || status=$?
  echo "$status"
}

start=$(now)
mdir_failed=0
for img in "${images[@]}"; do
  mdir -/ -a -i "$img" :: > /dev/null 2>&1 || mdir_failed=$((mdir_failed + 1))
done
a=$(seconds "$start" "$(now)")

start=$(now)
status_b=$(run_batch "$tmp/b/cards.tvk" "$tmp/work-b" "$tmp/b.log" --jobs 1)
b=$(seconds "$start" "$(now)")

start=$(now)
status_c=$(run_batch "$tmp/c/cards.tvk" "$tmp/work-c" "$tmp/c.log" --jobs "$jobs")
c=$(seconds "$start" "$(now)")

cards_b=$(digest "$tmp/b/cards.tvk") cards_c=$(digest "$tmp/c/cards.tvk")
report_b=$(digest "$tmp/b/cards.dfr") report_c=$(digest "$tmp/c/cards.dfr")
count_b=$(cards "$tmp/b/cards.tvk")

start=$(now)
status_d=$(run_batch "$tmp/b/cards.tvk" "$tmp/work-b" "$tmp/d.log" --jobs 1 --level 1)
d=$(seconds "$start" "$(now)")
cards_d=$(digest "$tmp/b/cards.tvk") count_d=$(cards "$tmp/b/cards.tvk")

same() { if [ "$1" = "$2" ]; then echo "$3"; else echo "$4"; fi; }
rb=$(ratio "$b" "$a") rc=$(ratio "$c" "$a")
echo "tovik-batch benchmark: $count PC-98 2HD images ($labelled labelled), $(nproc) cores," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "images made in $made_in s (not timed below)"
printf '%-44s %8s s %8s ms/image\n' \
  "(a) mdir -/ -a, one process per image" "$a" "$(per_image "$a")" \
  "(b) tovik-batch --jobs 1" "$b" "$(per_image "$b")" \
  "(c) tovik-batch --jobs $jobs" "$c" "$(per_image "$c")" \
  "(d) tovik-batch --jobs 1 --level 1, again" "$d" "$(per_image "$d")"
echo "(b)/(a) = $rb   goal <= 3      $(verdict "$rb" '<=' 3)"
echo "(c)/(a) = $rc   goal < 1       $(verdict "$rc" '<' 1)"
echo "exit status (b) $status_b, (c) $status_c, (d) $status_d; mdir failures $mdir_failed"
echo "cards (b)  $cards_b  ($count_b cards)"
echo "cards (c)  $cards_c  $(same "$cards_b" "$cards_c" EQUAL DIFFER)"
echo "report (b) $report_b"
echo "report (c) $report_c  $(same "$report_b" "$report_c" EQUAL DIFFER)"
echo "cards (d)  $cards_d  ($((count_d - count_b)) added)" \
  "$(same "$cards_b" "$cards_d" UNCHANGED CHANGED)"
for run in b c d; do
  if [ -s "$tmp/$run.log" ]; then
    echo "stderr of ($run), $(wc -l < "$tmp/$run.log") lines, first 5:"
    head -5 "$tmp/$run.log" | sed 's/^/  /'
  fi
done
