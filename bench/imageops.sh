#!/usr/bin/env bash
# Copy to Gallery of 1,000 camera JPEGs (rows and thumbnails included)
# against cp of the same files plus one sync, and Rotate selected of 100
# against exiftran -9 -i on copies of the same 100, each pair in one run on
# the same disk, best of two rounds with the order swapped.
# The corpus: photographs of Debian's mate-backgrounds scaled to 24 MP
# (6000x4000, quality 92, 4:2:0), half of them with an EXIF thumbnail added
# by exiftool (bench/lib/photos.sh); the 1,000 files are hard links to a few of them.
# Goals: ours at most 1.5x the reference in both.
# ZEL_IMAGEOPS_BENCH_COUNT sets another number of files to copy.
set -euo pipefail
source "$(dirname "$0")/lib/photos.sh"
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
  echo "imageops: skipped, $((need >> 20)) MiB needed on the disk of $build, $((free >> 20)) MiB free"
  exit 0
fi

mkdir -p "$build/bench/imageops"
work=$(mktemp -d "$build/bench/imageops/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files"
for ((i = 0; i < count; ++i)); do
  ln "$(photo "$i")" "$work/files/$(printf 'img_%04d.jpg' "$i")"
done

seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
best() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (a < b ? a : b) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() { awk -v r="$1" 'BEGIN { print (r <= 1.5 ? "met" : "MISSED") }'; }

# ---- Copy to Gallery ----
cp_s=; ours_s=
run_cp() {
  rm -rf "$work/cp"; mkdir -p "$work/cp"; sync
  cp_s=$(best "$(seconds bash -c 'cp "$1"/*.jpg "$2"/ && sync -f "$2"' _ "$work/files" "$work/cp")" "$cp_s")
}
run_ours() {
  rm -rf "$work/galleries" "$work/files/\$\$\$_ZEL_TNS.\$\$\$"; sync
  local s
  s=$("$tool" copy "$work/files" "$work/galleries" | awk '/^seconds/ { print $2 }')
  ours_s=$(best "$s" "$ours_s")
}
run_cp; run_ours; run_ours; run_cp
rm -rf "$work/cp" "$work/galleries"
r=$(ratio "$ours_s" "$cp_s")
echo "files: $count (24 MP JPEGs)"
echo "cp + sync (s):               $cp_s"
echo "Copy to Gallery (s):         $ours_s"
echo "RESULT|imageops: Copy to Gallery of $count / cp + sync (s)|$ours_s|$cp_s|$r|<= 1.5|$(met "$r")"

# ---- Rotate selected ----
ex_s=; rot_s=
fresh() { # folder: real copies of the first 100
  rm -rf "$1"; mkdir -p "$1"
  find "$work/files" -maxdepth 1 -name 'img_*.jpg' | sort | head -n "$rotations" | xargs -d '\n' cp -t "$1"
  sync
}
run_exiftran() {
  fresh "$work/ex"
  ex_s=$(best "$(seconds bash -c 'exiftran -9 -i "$1"/*.jpg' _ "$work/ex")" "$ex_s")
}
run_rotate() {
  fresh "$work/rot"
  local s
  s=$("$tool" rotate "$work/rot" | awk '/^seconds/ { print $2 }')
  rot_s=$(best "$s" "$rot_s")
}
run_exiftran; run_rotate; run_rotate; run_exiftran
r=$(ratio "$rot_s" "$ex_s")
echo "exiftran -9 -i (s):          $ex_s"
echo "Rotate selected (s):         $rot_s"
echo "RESULT|imageops: Rotate selected of $rotations / exiftran -9 -i (s)|$rot_s|$ex_s|$r|<= 1.5|$(met "$r")"
