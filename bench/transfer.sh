#!/usr/bin/env bash
# The verified copy (checked and counted writes, kept times, fsync of every
# file and of the folder) of 1,000 camera JPEGs into an empty folder, against
# cp of the same files plus one sync, in one run on the same disk.
# Goal: ours at most 1.5x the time of cp + sync.
# ZEL_TRANSFER_BENCH_COUNT sets another number of files.
set -euo pipefail
build=${1:-build/bench}
tool="$build/bench/transfer/transfer_bench"
generator="$build/bench/thumbnails/thumbnail_bench"
corpus="$build/bench/thumbnails/corpus"
count=${ZEL_TRANSFER_BENCH_COUNT:-1000}

[ -x "$tool" ] || { echo "transfer: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
[ -x "$generator" ] || { echo "transfer: $generator not built (configure with -DZEL_BENCH=ON)"; exit 1; }
mkdir -p "$corpus"

# Room for the missing corpus files and two copies of all of them, at the
# size of a corpus file (a first one is written to learn it).
"$generator" corpus "$corpus" 1 >/dev/null
size=$(stat -c %s "$corpus"/stamped_0.jpg)
have=$(find "$corpus" -maxdepth 1 -name '*.jpg' | wc -l)
missing=$(( count > have ? count - have : 0 ))
need=$(( (missing + 2 * count) * size * 11 / 10 ))
free=$(( $(df --output=avail -B1 "$build" | tail -1) ))
if (( free < need )); then
  echo "transfer: skipped, $((need >> 20)) MiB needed on the disk of $build, $((free >> 20)) MiB free"
  exit 0
fi
"$generator" corpus "$corpus" "$count" >/dev/null

work=$(mktemp -d "$build/bench/transfer/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
# Exactly the first `count` files, by hard links, so both copies read the same.
find "$corpus" -maxdepth 1 -name '*.jpg' | sort | head -n "$count" | xargs -d '\n' ln -t "$work/files"
bytes=$(du -sb "$work/files" | cut -f1)

seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

# Two rounds, cp first in one and ours first in the other, each step on a
# settled disk; the best time of each counts, so that another program's
# burst of writing weighs on neither.
cp_s=; ours_s=
run_cp() {
  mkdir -p "$work/cp"
  sync
  local s
  s=$(seconds bash -c 'cp "$1"/*.jpg "$2"/ && sync -f "$2"' _ "$work/files" "$work/cp")
  cp_s=$(awk -v a="$s" -v b="${cp_s:-$s}" 'BEGIN { print (a < b ? a : b) }')
}
run_ours() {
  sync
  local s
  s=$("$tool" "$work/files" "$work/ours" | awk '/^seconds/ { print $2 }')
  ours_s=$(awk -v a="$s" -v b="${ours_s:-$s}" 'BEGIN { print (a < b ? a : b) }')
}
run_cp; run_ours
rm -rf "$work/cp" "$work/ours"
run_ours; run_cp

echo "files: $count ($((bytes >> 20)) MiB, 24 MP JPEGs)"
echo "cp + sync (s):               $cp_s"
echo "verified copy (s):           $ours_s"
echo "verified copy / cp + sync:   $(awk -v a="$ours_s" -v b="$cp_s" 'BEGIN { printf "%.2f", a / b }')  (goal <= 1.5)"
