#!/usr/bin/env bash
# Copy to Gallery of 1,000 camera JPEGs (rows and thumbnails included)
# against cp of the same files plus one sync, and Rotate selected of 100
# photographs against exiftran -9 -i on copies of the same 100, each pair in
# one run on the same disk, best of two rounds with the order swapped.
# Both sides are timed alike, as whole processes from start to exit; what
# the program has done before (its catalogue, the folder's thumbnail store)
# is set up by a command of its own beforehand, not timed.
# The corpus: photographs of Debian's mate-backgrounds scaled to 24 MP
# (6000x4000, quality 92, 4:2:0), half of them with an EXIF thumbnail added
# by exiftool (bench/lib/photos.sh); the 1,000 files are hard links to a few of them.
# Goals: Copy to Gallery at most 1.5x the reference, Rotate at most 1.3x
# (ours also makes the turned files durable and remakes each thumbnail).
# ZEL_IMAGEOPS_BENCH_COUNT sets another number of files to copy.
set -euo pipefail
source "$(dirname "$0")/lib/photos.sh"
source "$(dirname "$0")/lib/timing.sh"
build=${1:-build/bench}
tool="$build/bench/imageops/imageops_bench"
count=${ZEL_IMAGEOPS_BENCH_COUNT:-1000}
rotations=100
distinct=8

[ -x "$tool" ] || { echo "imageops: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
command -v exiftran >/dev/null || { echo "imageops: exiftran missing (make bench installs it)"; exit 1; }
corpus=$(photo_corpus "$build" "$distinct")
# Every other photograph carries an EXIF thumbnail.
photo() { # index
  local d=$(($1 % distinct))
  if (( d % 2 )); then echo "$corpus/stamped/$(printf 'photo_%03d.jpg' "$d")"; else echo "$corpus/plain/$(printf 'photo_%03d.jpg' "$d")"; fi
}

size=$(stat -c %s "$(photo 0)")
need=$(( (2 * count + 2 * rotations) * size * 11 / 10 ))
free=$(( $(df --output=avail -B1 "$build" | tail -1) ))
if (( free < need )); then
  why="$((need >> 20)) MiB needed on the disk of $build, $((free >> 20)) MiB free"
  skipped "imageops: Copy to Gallery of $count / cp + sync (s)" "$why"
  skipped "imageops: Rotate selected of $rotations / exiftran -9 -i (s)" "$why"
  exit 0
fi

mkdir -p "$build/bench/imageops"
work=$(mktemp -d "$build/bench/imageops/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
for ((i = 0; i < count; ++i)); do
  ln "$(photo "$i")" "$work/files/$(printf 'img_%04d.jpg' "$i")"
done

# ---- Copy to Gallery ----
cp_s=; ours_s=
run_cp() {
  rm -rf "$work/cp"; mkdir -p "$work/cp"; sync
  local s
  s=$(seconds bash -c 'cp "$1"/*.jpg "$2"/ && sync -f "$2"' _ "$work/files" "$work/cp")
  cp_s=$(best "$s" "$cp_s")
}
run_ours() {
  rm -rf "$work/galleries" "$work/files/\$\$\$_ZEL_TNS.\$\$\$"
  "$tool" prepare-copy "$work/files" "$work/galleries"; sync
  local s
  s=$(seconds "$tool" copy "$work/files" "$work/galleries")
  ours_s=$(best "$s" "$ours_s")
}
run_cp; run_ours; run_ours; run_cp
rm -rf "$work/cp" "$work/galleries"
r=$(ratio "$ours_s" "$cp_s")
echo "files: $count (24 MP JPEGs)"
echo "cp + sync (s):               $cp_s"
echo "Copy to Gallery (s):         $ours_s"
result "imageops: Copy to Gallery of $count / cp + sync (s)" "$ours_s" "$cp_s" "$r" "<=" 1.5

# ---- Rotate selected ----
# The photographs as they come (1 to 8 MP), those of whole 8x8 or 16x16
# blocks: both sides turn them losslessly (an image with edge blocks is
# decoded and coded again by ours, which exiftran does not do:
# a different operation). `rotations` real copies, taken in turn.
ex_s=; rot_s=
whole=()
for src in /usr/share/backgrounds/mate/*/*.jpg; do
  read -r w h f < <(identify -format '%w %h %[jpeg:sampling-factor]\n' "$src" 2>/dev/null) || continue
  bw=$((8 * ${f:0:1})); bh=$((8 * ${f:2:1}))
  (( bw > 0 && bh > 0 && w % bw == 0 && h % bh == 0 )) && whole+=("$src")
done
(( ${#whole[@]} > 0 )) || { echo "imageops: no photograph of whole blocks in mate-backgrounds" >&2; exit 1; }
fresh() { # folder: `rotations` real copies
  rm -rf "$1"; mkdir -p "$1"
  for ((i = 0; i < rotations; ++i)); do
    cp "${whole[i % ${#whole[@]}]}" "$1/$(printf 'img_%04d.jpg' "$i")"
  done
  sync
}
run_exiftran() {
  fresh "$work/ex"
  local s
  s=$(seconds bash -c 'exiftran -9 -i "$1"/*.jpg' _ "$work/ex")
  ex_s=$(best "$s" "$ex_s")
}
run_rotate() {
  fresh "$work/rot"
  "$tool" prepare-rotate "$work/rot"; sync
  local s
  s=$(seconds "$tool" rotate "$work/rot")
  rot_s=$(best "$s" "$rot_s")
}
run_exiftran; run_rotate; run_rotate; run_exiftran
r=$(ratio "$rot_s" "$ex_s")
echo "photographs turned: $rotations copies of ${#whole[@]} from mate-backgrounds"
echo "exiftran -9 -i (s):          $ex_s"
echo "Rotate selected (s):         $rot_s"
result "imageops: Rotate selected of $rotations / exiftran -9 -i (s)" "$rot_s" "$ex_s" "$r" "<=" 1.3
