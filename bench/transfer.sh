#!/usr/bin/env bash
# The verified copy (checked and counted writes, kept times, fsync of every
# file and of the folder) of 1,000 camera JPEGs into an empty folder, against
# cp of the same files plus one sync, in one run on the same disk.
# Both are timed as whole processes. Goal: ours at most 1.5x the time of
# cp + sync.
# ZEL_TRANSFER_BENCH_COUNT sets another number of files.
set -euo pipefail
source "$(dirname "$0")/lib/photos.sh"
source "$(dirname "$0")/lib/timing.sh"
build=${1:-build/bench}
tool="$build/bench/transfer/transfer_bench"
count=${ZEL_TRANSFER_BENCH_COUNT:-1000}
distinct=${ZEL_TRANSFER_BENCH_DISTINCT:-24}

[ -x "$tool" ] || { echo "transfer: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
corpus=$(photo_corpus "$build" "$distinct")/plain

# Room for two copies of all the files, at the size of a corpus file.
size=$(stat -c %s "$corpus"/photo_000.jpg)
need=$(( 2 * count * size * 11 / 10 ))
free=$(( $(df --output=avail -B1 "$build" | tail -1) ))
if (( free < need )); then
  skipped "transfer: verified copy of $count / cp + sync (s)" \
    "$((need >> 20)) MiB needed on the disk of $build, $((free >> 20)) MiB free"
  exit 0
fi

mkdir -p "$build/bench/transfer"
work=$(mktemp -d "$build/bench/transfer/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
# `count` names over the distinct photographs, by hard links, so both copies
# read the same bytes; each copy writes `count` separate files.
for ((i = 0; i < count; ++i)); do
  ln "$corpus/$(printf 'photo_%03d.jpg' $((i % distinct)))" "$work/files/$(printf 'img_%04d.jpg' "$i")"
done
bytes=$(du -sbl "$work/files" | cut -f1) # every link counted

# Two rounds, cp first in one and ours first in the other, each step on a
# settled disk; the best time of each counts, so that another program's
# burst of writing weighs on neither.
cp_s=; ours_s=
run_cp() {
  mkdir -p "$work/cp"
  sync
  local s
  s=$(seconds bash -c 'cp "$1"/*.jpg "$2"/ && sync -f "$2"' _ "$work/files" "$work/cp")
  cp_s=$(best "$s" "$cp_s")
}
run_ours() {
  sync
  local s
  s=$(seconds "$tool" "$work/files" "$work/ours")
  ours_s=$(best "$s" "$ours_s")
}
run_cp; run_ours
rm -rf "$work/cp" "$work/ours"
run_ours; run_cp

echo "files: $count ($((bytes >> 20)) MiB, 24 MP JPEGs)"
echo "cp + sync (s):               $cp_s"
echo "verified copy (s):           $ours_s"
result "transfer: verified copy of $count / cp + sync (s)" "$ours_s" "$cp_s" "$(ratio "$ours_s" "$cp_s")" "<=" 1.5
