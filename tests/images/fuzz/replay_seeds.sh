#!/bin/sh
# The seeds of the image fuzz target, made afresh in a temporary directory (they are megabytes
# each): small mtools disks wrapped into every floppy container, then replayed with their
# mutated copies.  Usage: replay_seeds.sh REPLAY_DRIVER GENERATOR
set -eu
replay=$1
generator=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export MTOOLSRC="$dir/mtoolsrc" LC_ALL=C.UTF-8
printf 'mtools_skip_check=1\n' >"$MTOOLSRC"
printf 'seed file\r\n' >"$dir/a.txt"
head -c 3000 /dev/zero | tr '\0' 'x' >"$dir/b.dat"
mformat -C -i "$dir/2hd.img" -t 77 -h 2 -s 8 -S 3 -c 1 -r 6 -m 0xfe -v SEED ::
mformat -C -i "$dir/ipl.img" -t 77 -h 2 -s 8 -S 3 -c 1 -r 6 -m 0xfe -R 8 -v IPL ::
mformat -C -i "$dir/1440.img" -f 1440 -v SEED144 ::
for raw in 2hd ipl 1440; do
  mmd -i "$dir/$raw.img" ::SUB
  mcopy -i "$dir/$raw.img" "$dir/a.txt" "$dir/b.dat" ::
  mcopy -i "$dir/$raw.img" "$dir/a.txt" ::SUB
done
set --
for format in nfd0 nfd1 vfd d88; do
  python3 "$generator" wrap $format "$dir/2hd.img" "$dir/seed-2hd.$format"
  python3 "$generator" wrap $format "$dir/ipl.img" "$dir/seed-ipl.$format" --ipl-track
  set -- "$@" "$dir/seed-2hd.$format" "$dir/seed-ipl.$format"
done
python3 "$generator" wrap dim "$dir/2hd.img" "$dir/seed-2hd.dim"
python3 "$generator" wrap dim "$dir/1440.img" "$dir/seed-1440.dim"
"$replay" --mutate "$@" "$dir/seed-2hd.dim" "$dir/seed-1440.dim" "$dir/2hd.img"
