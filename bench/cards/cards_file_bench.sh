#!/usr/bin/env bash
# cards_file_bench.sh BUILD_DIR [CARDS]: times tovik-cards over a generated card file of CARDS
# cards (default 1000000) against the plain tools over the same bytes: find against
# `LC_ALL=C grep -c` for a fixed string, the CSV export against iconv, the SQLite export against
# the sqlite3 shell importing that CSV; and the peak memory of find and of the CSV export at
# 100000 cards and at CARDS, which must stay flat. The same CARDS give the same file, so the
# digests can be compared with an earlier run. It reports; it does not fail on a missed goal.
# Needs python3, iconv, sqlite3 and /usr/bin/time (the time package).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: cards_file_bench.sh BUILD_DIR [CARDS]}" && pwd)
count=${2:-1000000}
cards_program=${TOVIK_CARDS:-$build/bin/tovik-cards}
small=100000
pattern='STAR*.*'   # a name pattern of the generator's stems, about one name in 30
fixed=STAR          # the same stem for grep

[[ $count =~ ^[1-9][0-9]*$ ]] ||
  { echo "cards_file_bench: CARDS must be a positive number" >&2; exit 1; }
[ -x "$cards_program" ] ||
  { echo "cards_file_bench: no $cards_program (build the tovik-cards target)" >&2; exit 1; }
for tool in python3 iconv sqlite3 grep sha256sum /usr/bin/time; do
  command -v "$tool" > /dev/null ||
    { echo "cards_file_bench: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/tvcXXXXXX)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC
cp "$source_dir/examples/tovik.cfg" "$tmp/tovik.cfg"

# measure NAME OUTPUT COMMAND...: runs the command with its standard output into OUTPUT and
# keeps its elapsed seconds, peak memory (KiB) and exit status as NAME_s, NAME_kb, NAME_rc.
measure() {
  local name=$1 output=$2
  shift 2
  local rc=0 start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$tmp/$name.time" "$@" > "$output" 2> "$tmp/$name.err" || rc=$?
  # Elapsed time to the millisecond; time(1) gives hundredths, too coarse for grep.
  printf -v "${name}_s" '%s' "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')"
  printf -v "${name}_kb" '%s' "$(tail -1 "$tmp/$name.time")"
  printf -v "${name}_rc" '%s' "$rc"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# verdict RATIO GOAL EXIT-STATUS...: a command that failed misses whatever its time.
verdict() {
  local r=$1 g=$2
  shift 2
  for rc in "$@"; do [ "$rc" = 0 ] || { echo "MISS (exit $rc)"; return; }; done
  awk -v r="$r" -v g="$g" 'BEGIN { print (r > 0 && r <= g) ? "PASS" : "MISS" }'
}
digest() { if [ -s "$1" ]; then sha256sum < "$1" | cut -c1-16; else echo "(empty)"; fi; }
rows() { sqlite3 "$1" 'SELECT count(*) FROM cards' 2>/dev/null || echo "(no table)"; }
cards_of=("$cards_program" --config "$tmp/tovik.cfg")

made_at=$EPOCHREALTIME
python3 "$here/make_card_file.py" "$tmp/big.tvk" "$count"
python3 "$here/make_card_file.py" "$tmp/small.tvk" "$small"
made_in=$(awk -v a="$made_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
# Read once before timing, so that every command finds the file in the page cache.
cat "$tmp/big.tvk" "$tmp/small.tvk" > /dev/null

measure grep "$tmp/grep.out" env LC_ALL=C grep -c "$fixed" "$tmp/big.tvk"
measure find "$tmp/find.out" "${cards_of[@]}" find --card "$tmp/big.tvk" "$pattern"
measure iconv "$tmp/iconv.out" iconv -f CP932 -t UTF-8 "$tmp/big.tvk"
measure csv "$tmp/csv.out" "${cards_of[@]}" export --format csv --output "$tmp/big.csv" "$tmp/big.tvk"
if [ -s "$tmp/big.csv" ]; then
  measure import "$tmp/import.out" sqlite3 "$tmp/import.db" ".import --csv $tmp/big.csv cards"
else
  import_s=0 import_kb=0 import_rc="no CSV to import"
fi
measure sqlite "$tmp/sqlite.out" "${cards_of[@]}" export --format sqlite --output "$tmp/big.db" "$tmp/big.tvk"
measure find_small "$tmp/find_small.out" "${cards_of[@]}" find --card "$tmp/small.tvk" "$pattern"
measure csv_small "$tmp/csv_small.out" \
  "${cards_of[@]}" export --format csv --output "$tmp/small.csv" "$tmp/small.tvk"

r_find=$(ratio "$find_s" "$grep_s") r_csv=$(ratio "$csv_s" "$iconv_s")
r_sqlite=$(ratio "$sqlite_s" "$import_s")
m_find=$(ratio "$find_kb" "$find_small_kb") m_csv=$(ratio "$csv_kb" "$csv_small_kb")
echo "tovik-cards benchmark: $count cards ($(du -h "$tmp/big.tvk" | cut -f1)B, $(wc -l < "$tmp/big.dfr") disks)," \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "card files made in $made_in s (not timed below)"
row() { printf '%-50s %9s s %9s KiB  exit %s\n' "$1" "$2" "$3" "$4"; }
row "(a) LC_ALL=C grep -c $fixed" "$grep_s" "$grep_kb" "$grep_rc"
row "(b) tovik-cards find '$pattern'" "$find_s" "$find_kb" "$find_rc"
row "(c) iconv -f CP932 -t UTF-8" "$iconv_s" "$iconv_kb" "$iconv_rc"
row "(d) tovik-cards export --format csv" "$csv_s" "$csv_kb" "$csv_rc"
row "(e) sqlite3 .import --csv of (d)" "$import_s" "$import_kb" "$import_rc"
row "(f) tovik-cards export --format sqlite" "$sqlite_s" "$sqlite_kb" "$sqlite_rc"
row "(g) tovik-cards find, $small cards" "$find_small_s" "$find_small_kb" "$find_small_rc"
row "(h) tovik-cards export --format csv, $small cards" "$csv_small_s" "$csv_small_kb" "$csv_small_rc"
echo "(b)/(a) = $r_find   goal <= 3     $(verdict "$r_find" 3 "$find_rc")"
echo "(d)/(c) = $r_csv   goal <= 3     $(verdict "$r_csv" 3 "$csv_rc")"
echo "(f)/(e) = $r_sqlite   goal <= 2     $(verdict "$r_sqlite" 2 "$sqlite_rc" "$import_rc")"
echo "memory (b)/(g) = $m_find, (d)/(h) = $m_csv   flat: goal <= 1.5" \
  "$(verdict "$m_find" 1.5 "$find_rc" "$find_small_rc") $(verdict "$m_csv" 1.5 "$csv_rc" "$csv_small_rc")"
echo "grep count $(cat "$tmp/grep.out"); find hits $(wc -l < "$tmp/find.out")"
echo "find   $(digest "$tmp/find.out")"
echo "iconv  $(digest "$tmp/iconv.out")"
echo "csv    $(digest "$tmp/big.csv")  ($(wc -c < "$tmp/big.csv" 2>/dev/null || echo 0) bytes)"
echo "cards  $count on file; rows of (e) $(rows "$tmp/import.db"), of (f) $(rows "$tmp/big.db")"
for name in find csv sqlite find_small csv_small; do
  if [ -s "$tmp/$name.err" ]; then
    echo "stderr of $name, first 5 lines:"
    head -5 "$tmp/$name.err" | sed 's/^/  /'
  fi
done
