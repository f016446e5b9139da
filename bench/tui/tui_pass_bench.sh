#!/usr/bin/env bash
# tui_pass_bench.sh BUILD_DIR [FILES] [DIRS]: one pass of the dialog program in tmux over a
# generated tree (default 10,000 files in 111 directories, a few of them archives) against
# `find -printf` over the same tree, with the sample library lists. Prints both times, the ratio
# and the digests of the card file and the report, so that a faster build can be seen to give
# the same bytes. The tree is the same for the same FILES and DIRS. It reports; it does not
# fail on a slow run. Needs tmux.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: tui_pass_bench.sh BUILD_DIR [FILES] [DIRS]}" && pwd)
files=${2:-10000}
dirs=${3:-111}
for prog in tovik arkliz; do
  [ -x "$build/bin/$prog" ] || { echo "tui_pass_bench: no $build/bin/$prog" >&2; exit 1; }
done
command -v tmux > /dev/null || { echo "tui_pass_bench: tmux is missing" >&2; exit 1; }

tmp=$(mktemp -d /tmp/tvtXXXXXX)
session=tvbench$$
trap 'tmux kill-session -t $session 2> /dev/null || true; rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC

now() { echo "$EPOCHREALTIME"; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
digest() { if [ -f "$1" ]; then sha256sum < "$1" | cut -d' ' -f1; else echo "(no file)"; fi; }

# The tree: the root, then directories of ten subdirectories each, breadth first, until DIRS;
# the files spread over them in turn, every 40th an LZH archive, every 7th a text.
disk=$tmp/disk
mkdir -p "$disk"
printf 'BENCH' > "$disk/.tovik-volume-label"
list=("$disk")
for ((d = 1; d < dirs; d++)); do
  parent=${list[$(((d - 1) / 10))]}
  list+=("$parent/$(printf 'D%03d' "$d")")
done
mkdir -p "${list[@]}"
printf 'A text of the benchmark tree.\r\nIts second line.\r\n' > "$tmp/text"
printf 'binary\0data\0' > "$tmp/bin"
for ((f = 0; f < files; f++)); do
  dir=${list[$((f % dirs))]}
  if ((f % 40 == 0)); then
    cp "$source_dir/tests/fixtures/lister/level1.lzh" "$dir/$(printf 'A%07d.LZH' "$f")"
  elif ((f % 7 == 0)); then
    cp "$tmp/text" "$dir/$(printf 'T%07d.TXT' "$f")"
  else
    cp "$tmp/bin" "$dir/$(printf 'F%07d.BIN' "$f")"
  fi
done
find "$disk" -exec touch -h -d '1995-06-01 12:00:00' {} +

# The programs with a configuration of their own beside them.
mkdir -p "$tmp/bin.d" "$tmp/work"
cp "$build/bin/tovik" "$build/bin/arkliz" "$tmp/bin.d/"
sed -e "s/^MAXFILE=.*/MAXFILE=$((files + 256))/" "$source_dir/examples/tovik.cfg" \
  > "$tmp/bin.d/tovik.cfg"

# The baseline, its cache warm as the pass's is after the tree was made.
find "$disk" -printf '%p %s %T@\n' > /dev/null
t0=$(now)
find "$disk" -printf '%p %s %T@\n' > /dev/null
t1=$(now)
find_s=$(seconds "$t0" "$t1")

screen() { tmux capture-pane -p -t "$session"; }
wait_for() {  # wait_for TEXT SECONDS
  local end=$((SECONDS + $2))
  until screen | grep -q "$1"; do
    ((SECONDS < end)) || { echo "tui_pass_bench: no \"$1\" on the screen" >&2; screen >&2; exit 1; }
    sleep 0.01
  done
}
tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$tmp' && TOVIK_DRIVE_A='$disk' TOVIK_DRIVE_L='$source_dir/examples/lists' \
   TMP='$tmp/work' LANG=C.UTF-8 '$tmp/bin.d/tovik'; sleep 600"
wait_for 'TOVIK終了は' 20
for key in Enter Enter Enter Enter Enter; do tmux send-keys -t "$session" "$key"; sleep 0.3; done
tmux send-keys -t "$session" N
sleep 0.3
tmux send-keys -t "$session" Enter
sleep 0.5
# Y at the volume label starts the pass; it is over when the box that says the card file is
# made shows (the merge and the report come before it).
t0=$(now)
tmux send-keys -t "$session" Y
end=$((SECONDS + 600))
until screen | grep -q 'カードファイル作成終了'; do
  ((SECONDS < end)) || { echo "tui_pass_bench: the pass did not end" >&2; screen >&2; exit 1; }
  sleep 0.01
done
t1=$(now)
pass_s=$(seconds "$t0" "$t1")
tmux send-keys -t "$session" Enter
wait_for 'TOVIK終了は' 20
tmux send-keys -t "$session" Escape
sleep 0.3
tmux send-keys -t "$session" Enter

cards=$(($(wc -l < "$tmp/tmpcard.tvk") / 10))
echo "tree:        $files files in $dirs directories"
echo "find:        ${find_s} s"
echo "tovik pass:  ${pass_s} s ($cards cards)"
echo "ratio:       $(ratio "$pass_s" "$find_s")"
echo "card file:   $(digest "$tmp/tmpcard.tvk")"
echo "report:      $(digest "$tmp/tmpcard.dfr")"
