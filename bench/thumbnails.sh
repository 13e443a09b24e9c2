#!/usr/bin/env bash
# Thumbnail creation at 120 px, every tool as a whole process over the same
# files, the commands alternating, median of several rounds:
#   our command (bench/thumbnails/zel_thumbnail), single-threaded and on all
#   cores, decoding every image and using EXIF stamps;
#   vipsthumbnail -s 120 (one thread, its default on all cores, and one
#   one-thread process per core run by xargs -P <cores>, each given its
#   share of the files, what a user would run);
#   mogrify -define jpeg:size=240x240 -thumbnail 120x120 (one thread);
#   a djpeg -scale 1/8 loop: the bare scaled decode.
# The corpus: the photographs of Debian's mate-backgrounds scaled to 24 MP
# (6000x4000, quality 92, 4:2:0 as cameras write) with ImageMagick, and the
# same files with a 160x107 EXIF thumbnail added by exiftool. Every tool is
# handed each photograph THUMB_REPEAT times under names of its own (links),
# so that a run is long against the start of a process and, on all cores,
# no single late image decides the time.
# Goals: at least vipsthumbnail's images/s; within 1.3x the djpeg 1/8 time;
# the stamp path at least 10x the decode path; on all cores at least
# 0.8 x cores x one core, and at least 1.5x the xargs -P run.
set -euo pipefail
source "$(dirname "$0")/lib/photos.sh"
source "$(dirname "$0")/lib/timing.sh"
build=${1:-build/bench}
tool="$build/bench/thumbnails/zel_thumbnail"
count=${THUMB_COUNT:-24}
repeat=${THUMB_REPEAT:-4}
rounds=${THUMB_ROUNDS:-5}
cores=$(nproc)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

[ -x "$tool" ] || { echo "thumbnails: $tool not built (configure with -DZEL_BENCH=ON)"; exit 1; }
for need in mogrify vipsthumbnail djpeg; do
  command -v "$need" >/dev/null || { echo "thumbnails: $need missing (make bench installs it)"; exit 1; }
done

corpus=$(photo_corpus "$build" "$count")
plain=("$corpus"/plain/photo_*.jpg)
stamped=("$corpus"/stamped/photo_*.jpg)
plain=("${plain[@]:0:count}")
stamped=("${stamped[@]:0:count}")
# repeated <kind> <file>...: the files' links, each file under `repeat` names.
repeated() {
  local kind=$1 r f
  shift
  mkdir -p "$out/$kind"
  for ((r = 0; r < repeat; ++r)); do
    for f in "$@"; do
      ln -s "$(realpath "$f")" "$out/$kind/r${r}_$(basename "$f")"
      echo "$out/$kind/r${r}_$(basename "$f")"
    done
  done
}
mapfile -t plain < <(repeated plain "${plain[@]}")
mapfile -t stamped < <(repeated stamped "${stamped[@]}")
images=${#plain[@]}
[ "$images" -eq $((count * repeat)) ] && [ "${#stamped[@]}" -eq "$images" ] || { echo "thumbnails: links not made"; exit 1; }
load=$(cut -d' ' -f1-3 /proc/loadavg)

median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
djpeg_loop() { for f in "$@"; do djpeg -scale 1/8 "$f" >/dev/null; done; }
# The same loop split over one process per core: how far this machine itself
# lets independent decodes scale, shown beside our speed-up.
djpeg_spread() { printf '%s\0' "$@" | xargs -0 -P "$cores" -n $(( ($# + cores - 1) / cores )) sh -c 'for f; do djpeg -scale 1/8 "$f" >/dev/null; done' _; }
# One one-thread vipsthumbnail a core, each given its share of the files as
# the djpeg spread is: one process per image would time process start-up.
vips_xargs() { printf '%s\0' "$@" | xargs -0 -P "$cores" -n $(( ($# + cores - 1) / cores )) env VIPS_CONCURRENCY=1 vipsthumbnail -s 120 -o "$out/t/%s_vips.jpg"; }

declare -A times
run() { # key command...
  local key=$1
  shift
  rm -rf "${out:?}/t" && mkdir -p "$out/t"
  local s
  s=$(seconds "$@")
  times[$key]+="$s "
}
for ((r = 1; r <= rounds; ++r)); do
  run ours1 "$tool" -j 1 "$out/t" "${plain[@]}"
  run vips1 env VIPS_CONCURRENCY=1 vipsthumbnail -s 120 -o "$out/t/%s_vips.jpg" "${plain[@]}"
  run magick1 env MAGICK_THREAD_LIMIT=1 mogrify -path "$out/t" -define jpeg:size=240x240 -thumbnail 120x120 "${plain[@]}"
  run djpeg djpeg_loop "${plain[@]}"
  run djpegN djpeg_spread "${plain[@]}"
  run stamp1 "$tool" -j 1 --stamp "$out/t" "${stamped[@]}"
  run oursN "$tool" -j "$cores" "$out/t" "${plain[@]}"
  run vipsN vipsthumbnail -s 120 -o "$out/t/%s_vips.jpg" "${plain[@]}"
  run vipsX vips_xargs "${plain[@]}"
done

declare -A t
for k in "${!times[@]}"; do t[$k]=$(echo "${times[$k]}" | median); done
rate() { awk -v n="$images" -v s="$1" 'BEGIN { printf "%.2f", n / s }'; }

echo "images: $images ($count photographs $repeat times) at 24 MP, thumbnails at 120 px, median of $rounds rounds, $cores cores, load average at the start: $load"
for k in ours1 vips1 magick1 djpeg djpegN stamp1 oursN vipsN vipsX; do
  printf '%-8s %8.3f s  %8s images/s\n' "${k}" "${t[$k]}" "$(rate "${t[$k]}")"
done
result "thumbnails, one core: ours / vipsthumbnail (images/s)" "$(rate "${t[ours1]}")/s" "$(rate "${t[vips1]}")/s" \
  "$(ratio "${t[vips1]}" "${t[ours1]}")" ">=" 1
result "thumbnails, one core: ours / djpeg -scale 1/8 loop (time)" "${t[ours1]} s" "${t[djpeg]} s" \
  "$(ratio "${t[ours1]}" "${t[djpeg]}")" "<=" 1.3
result "thumbnails, one core: ours / mogrify with size hint (images/s)" "$(rate "${t[ours1]}")/s" \
  "$(rate "${t[magick1]}")/s" "$(ratio "${t[magick1]}" "${t[ours1]}")" -
result "thumbnails: stamp path / decode path (images/s)" "$(rate "${t[stamp1]}")/s" "$(rate "${t[ours1]}")/s" \
  "$(ratio "${t[ours1]}" "${t[stamp1]}")" ">=" 10
r=$(awk -v one="${t[ours1]}" -v all="${t[oursN]}" -v c="$cores" 'BEGIN { printf "%.2f", one / all / c }')
result "thumbnails, all $cores cores: speed-up / cores" "$(rate "${t[oursN]}")/s" "one core $(rate "${t[ours1]}")/s" \
  "$r" ">=" 0.8
r=$(awk -v one="${t[djpeg]}" -v all="${t[djpegN]}" -v c="$cores" 'BEGIN { printf "%.2f", one / all / c }')
result "thumbnails, all $cores cores: djpeg -scale 1/8 loop, one process a core: speed-up / cores" \
  "$(rate "${t[djpegN]}")/s" "one core $(rate "${t[djpeg]}")/s" "$r" -
result "thumbnails, all cores: ours / xargs -P $cores one-thread vipsthumbnail (images/s)" "$(rate "${t[oursN]}")/s" \
  "$(rate "${t[vipsX]}")/s" "$(ratio "${t[vipsX]}" "${t[oursN]}")" ">=" 1.5
result "thumbnails, all cores: ours / vipsthumbnail on all cores (images/s)" "$(rate "${t[oursN]}")/s" \
  "$(rate "${t[vipsN]}")/s" "$(ratio "${t[vipsN]}" "${t[oursN]}")" -
