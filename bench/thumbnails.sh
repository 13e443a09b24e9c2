#!/usr/bin/env bash
# Thumbnail creation at 120 px on a corpus of 24 MP JPEGs (half of them with
# an EXIF stamp): our file path and stamp path, the bare TurboJPEG scaled
# decode, vipsthumbnail and ImageMagick's convert -thumbnail, in one run on
# the same files. Prints images per second and the ratios.
# Goals: file path at least as fast as vipsthumbnail, within 1.3x of the bare
# decode; stamp path at least 10x the file path.
set -euo pipefail
build=${1:-build/bench}
tool="$build/bench/thumbnails/thumbnail_bench"
corpus="$build/bench/thumbnails/corpus"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

[ -x "$tool" ] || { echo "thumbnails: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
"$tool" corpus "$corpus" 8 >/dev/null
files=("$corpus"/*.jpg)
count=${#files[@]}

rate() { # images seconds
  awk -v n="$1" -v s="$2" 'BEGIN { printf "%.2f", n / s }'
}
seconds() { # command...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

ours=$("$tool" time "$corpus")
file_rate=$(awk '/^zel_file_path/ { print $2 }' <<<"$ours")
stamp_rate=$(awk '/^zel_stamp_path/ { print $2 }' <<<"$ours")
bare_rate=$(awk '/^bare_turbojpeg/ { print $2 }' <<<"$ours")

vips_rate=n/a
if command -v vipsthumbnail >/dev/null; then
  # One thread, as our thumbnails are made one per image on one worker.
  s=$(seconds env VIPS_CONCURRENCY=1 vipsthumbnail -s 120x120 -o "$out/%s_vips.jpg" "${files[@]}")
  vips_rate=$(rate "$count" "$s")
fi
magick_rate=n/a
if command -v convert >/dev/null; then
  s=$(seconds bash -c 'for f in "$@"; do convert "$f" -thumbnail 120x120 "'"$out"'/$(basename "$f" .jpg)_im.jpg"; done' _ "${files[@]}")
  magick_rate=$(rate "$count" "$s")
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == "n/a" || b == 0) print "n/a"; else printf "%.2f", a / b }'; }
echo "images: $count (24 MP, thumbnails at 120 px)"
echo "file path (images/s):        $file_rate"
echo "stamp path (images/s):       $stamp_rate"
echo "bare TurboJPEG decode:       $bare_rate"
echo "vipsthumbnail:               $vips_rate"
echo "convert -thumbnail:          $magick_rate"
echo "file path / vipsthumbnail:   $(ratio "$file_rate" "$vips_rate")  (goal >= 1)"
echo "bare decode / file path:     $(ratio "$bare_rate" "$file_rate")  (goal <= 1.3)"
echo "stamp path / file path:      $(ratio "$stamp_rate" "$file_rate")  (goal >= 10)"
echo "file path / convert:         $(ratio "$file_rate" "$magick_rate")"
